#pragma once

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <stdlib.h>

namespace quarn::loopback {

// A throwaway certificate and key made for one test by the openssl program.
struct TestCertificate {
    std::string folder;
    std::string certificate, key, pem, fingerprint;

    explicit TestCertificate(const std::string& subjectAltName) {
        char templ[] = "/tmp/quarn-tls-XXXXXX";
        folder = ::mkdtemp(templ) ? templ : "";
        certificate = folder + "/cert.pem";
        key = folder + "/key.pem";
        const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                 " -subj /CN=controller -addext subjectAltName=" +
                                 subjectAltName + " -keyout " + key + " -out " + certificate + " 2>/dev/null";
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

} // namespace quarn::loopback
