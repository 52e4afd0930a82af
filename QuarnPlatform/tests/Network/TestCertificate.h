#pragma once

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

namespace quarn::loopback {

// A throwaway certificate and key made for one test by the openssl program.
struct TestCertificate {
    std::string folder;
    std::string certificate, key, pem, fingerprint;

    // An expired one ran out on 2 January 2020; the request tool takes no past
    // dates, so it is signed by the CA tool with a configuration of its own that gives
    // it the same extensions.
    explicit TestCertificate(const std::string& subjectAltName, bool expired = false) {
        char templ[] = "/tmp/quarn-tls-XXXXXX";
        folder = ::mkdtemp(templ) ? templ : "";
        certificate = folder + "/cert.pem";
        key = folder + "/key.pem";
        const std::string subject = " -subj /CN=controller -addext subjectAltName=" + subjectAltName;
        std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2" +
                           subject + " -keyout " + key + " -out " + certificate + " 2>/dev/null";
        if (expired)
            make = "cd " + folder +
                   " && printf '[ca]\\ndefault_ca=c\\n[c]\\ndatabase=index.txt\\nnew_certs_dir=.\\nserial=serial\\n"
                   "default_md=sha256\\npolicy=p\\ncopy_extensions=copy\\nx509_extensions=e\\n[p]\\ncommonName=supplied\\n"
                   "[e]\\nbasicConstraints=critical,CA:TRUE\\nsubjectKeyIdentifier=hash\\n"
                   "authorityKeyIdentifier=keyid:always\\n' > ca.cnf"
                   " && touch index.txt && echo 01 > serial"
                   " && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes" +
                   subject + " -keyout " + key + " -out req.pem 2>/dev/null"
                   " && openssl ca -batch -config ca.cnf -selfsign -keyfile " + key + " -in req.pem -out " +
                   certificate + " -startdate 20200101000000Z -enddate 20200102000000Z -notext >/dev/null 2>&1";
        if (folder.empty() || std::system(make.c_str()) != 0) return;
        pem = read(certificate);
        // The fingerprint as the openssl program prints it: "sha256 Fingerprint=AB:CD:…".
        const std::string print = "openssl x509 -noout -fingerprint -sha256 -in " + certificate + " > " + folder + "/fp";
        if (std::system(print.c_str()) == 0) {
            fingerprint = read(folder + "/fp");
            fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
            while (!fingerprint.empty() && std::isspace(static_cast<unsigned char>(fingerprint.back())))
                fingerprint.pop_back();
        }
    }
    ~TestCertificate() {
        if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The certificates a controller may show over TLS, and what the refusal of each
// says: its own fault, not only that it was refused.
struct CertificateCase {
    const char* name;
    const char* subjectAltName;
    bool trusted;
    bool expired;
    const char* refusal; // before " (SHA-256 <fingerprint>)."; none: the connection opens
};

inline const std::vector<CertificateCase>& certificateCases() {
    static const std::vector<CertificateCase> rows = {
        {"trusted", "IP:127.0.0.1", true, false, nullptr},
        {"not trusted", "IP:127.0.0.1", false, false, "The controller's certificate isn't one this computer trusts"},
        {"trusted, for another host", "DNS:cnc.example", true, false,
         "The controller's certificate is for another host, not 127.0.0.1"},
        {"trusted, expired", "IP:127.0.0.1", true, true, "The controller's certificate has expired"},
        // Whatever else is wrong, an untrusted chain is said first.
        {"not trusted and expired", "IP:127.0.0.1", false, true,
         "The controller's certificate isn't one this computer trusts"},
    };
    return rows;
}

} // namespace quarn::loopback
