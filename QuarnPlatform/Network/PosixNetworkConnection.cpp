/*
 * Runs one TCP connection, with TLS if asked, on a thread of its own and answers through a task
 * queue. start launches run, which connects, shakes hands, posts ready and stays in serve until
 * the connection fails or is cancelled. send and receive leave their work in outbox_ and
 * receiving_ under lock_, then write to the wake_ eventfd so that serve's poll notices. The
 * socket's traffic belongs to that thread alone. stop sets cancelled_, which the thread looks at
 * when woken, and joins it. The connector at the end makes connections and queues.
 */
#include "QuarnPlatform/Network/PosixNetworkConnection.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "QuarnPlatform/Network/CardHTTP.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace quarn {

namespace {

// Reading SO_ERROR also clears it, so a pending error is seen once.
int socketPendingError(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

void drainWake(int wake) {
    std::uint64_t value;
    // One read sets the eventfd's counter back to zero, however many wake-ups were written. Left
    // unread it would make every later poll return at once. The descriptor is non-blocking, so an
    // empty one doesn't hang the thread.
    [[maybe_unused]] auto ignored = ::read(wake, &value, sizeof value);
}

bool isAddressLiteral(const std::string& host) {
    in6_addr v6;
    in_addr v4;
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

std::string certificateFingerprint(const X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // No certificate or a failed digest gives a word rather than an empty text, as the result is
    // meant to be shown.
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &size) != 1) return "unknown";
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        if (i) out += ':';
        // High half first: the bytes 3F 0A are written "3F:0A". SHA-256's 32 bytes make 95
        // characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// OpenSSL's words for the last failure on this thread, for a log or an error text.
std::string tlsFailureWords() {
    // ERR_get_error takes the oldest entry of this thread's queue. The others are dropped, because
    // SSL_get_error looks at that queue and would blame a later call for them.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "the secure connection failed";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return std::string("the secure connection failed (") + buffer + ")";
}

// The certificate's real fault: its dates and its name are told apart from a
// chain that no trusted authority vouches for.
NetworkError refusal(long verdict, const std::string& host, const std::string& fingerprint) {
    switch (verdict) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return NetworkError::expired(fingerprint);
    case X509_V_ERR_CERT_NOT_YET_VALID: return NetworkError::notYetValid(fingerprint);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return NetworkError::otherHost(host, fingerprint);
    default: return NetworkError::untrusted(fingerprint);
    }
}

} // namespace

// One TLS session over the connected socket; lives on the connection's thread.
struct PosixNetworkConnection::Tls {
    // Both are owned here and freed in the destructor. SSL_set_fd leaves the socket itself open,
    // so run still has to close it.
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    // What the last call that could not finish is waiting for.
    short readWaits = POLLIN;
    short writeWaits = POLLOUT;
    std::string peerFingerprint; // of the certificate the peer showed, for a refusal

    // Notes the peer's own certificate as the chain is checked; OpenSSL keeps none after a refusal.
    static int noteCertificate(int verified, X509_STORE_CTX* store) {
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* self = ssl ? static_cast<Tls*>(SSL_get_app_data(ssl)) : nullptr;
        // The callback can run several times for one chain, but the store's certificate is the
        // peer's own each time, so one fingerprint is enough.
        if (self && self->peerFingerprint.empty()) self->peerFingerprint = certificateFingerprint(X509_STORE_CTX_get0_cert(store));
        // The verdict goes back unchanged: this callback watches and doesn't overrule the check.
        return verified;
    }

    ~Tls() {
        if (ssl) SSL_free(ssl);
        if (context) SSL_CTX_free(context);
    }
};

PosixNetworkConnection::PosixNetworkConnection(std::string host, std::uint16_t port, NetworkParameters parameters,
                                               std::optional<std::string> extraCA)
    : host_(std::move(host)), port_(port), parameters_(parameters), extraCA_(std::move(extraCA)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PosixNetworkConnection::~PosixNetworkConnection() {
    // The thread uses this object's members, so it must have ended before they go. The wake
    // descriptor is closed after that, as the thread polls it.
    stop(false);
    if (wake_ >= 0) ::close(wake_);
}

void PosixNetworkConnection::configure(int fd, const NetworkParameters& parameters) {
    const int on = 1;
    if (parameters.noDelay) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The peer counts as gone after idle + interval × probes seconds of silence: with 10, 5 and 3
    // that is 25 seconds.
    if (const auto& k = parameters.keepAlive) {
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k->idle, sizeof k->idle);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k->interval, sizeof k->interval);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k->probes, sizeof k->probes);
    }
}

void PosixNetworkConnection::setStateHandler(StateHandler handler) {
    std::lock_guard guard(lock_);
    stateHandler_ = std::move(handler);
}

void PosixNetworkConnection::start(TaskQueue& queue) {
    {
        std::lock_guard guard(lock_);
        // A connection starts once. A second start, or one after a cancel, does nothing.
        if (queue_ || cancelled_) return;
        // Only the pointer is kept, so the queue must outlive the connection.
        queue_ = &queue;
    }
    // Posted before the thread exists, so it comes ahead of any state that thread posts.
    postState(State::preparing, std::nullopt);
    // joining_ guards thread_ itself, so that a stop from another thread doesn't look at it while
    // it is being assigned.
    const std::lock_guard starting(joining_);
    thread_ = std::thread([this] { run(); });
}

// Handler and queue are copied under the lock and used after it. Before start there is no queue,
// and nothing is reported.
void PosixNetworkConnection::postState(State state, std::optional<NetworkError> error) {
    StateHandler handler;
    TaskQueue* queue;
    {
        std::lock_guard guard(lock_);
        handler = stateHandler_;
        queue = queue_;
    }
    if (handler && queue) queue->post([handler, state, error] { handler(state, error); });
}

void PosixNetworkConnection::wakeUp() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
}

void PosixNetworkConnection::send(const std::string& bytes, SendCompletion completion) {
    std::unique_lock guard(lock_);
    // Before start and after a cancel the bytes are dropped and the completion isn't called.
    if (cancelled_ || !queue_) return;
    // Empty bytes succeed at once without touching the socket, but still through the queue. On a
    // dead connection the completion gets the failure that ended it.
    if (dead_ || bytes.empty()) {
        auto error = dead_ ? failure_ : std::nullopt;
        if (!error && dead_) error = NetworkError::posix(EPIPE);
        queue_->post([completion = std::move(completion), error] {
            if (completion) completion(error);
        });
        return;
    }
    // Sends go out in the order they were queued; the 0 counts the bytes already written.
    outbox_.push_back(Outgoing{bytes, 0, std::move(completion)});
    guard.unlock();
    wakeUp();
}

// The first argument, unnamed, has no effect: a receive is answered as soon as some bytes come.
// One receive is held at a time, so ask for the next after the last was answered.
void PosixNetworkConnection::receive(std::size_t, std::size_t maximum, ReceiveCompletion completion) {
    std::unique_lock guard(lock_);
    if (cancelled_ || !queue_) return;
    // Nothing more will arrive, so the answer is posted at once: the failure on a dead connection,
    // or the end of the stream after the peer closed.
    if (dead_ || ended_) {
        const auto error = dead_ ? failure_ : std::nullopt;
        const bool ended = !dead_;
        queue_->post([completion = std::move(completion), ended, error] {
            if (completion) completion({}, ended, error);
        });
        return;
    }
    receiving_ = std::move(completion);
    // At least 1, because a read of zero bytes returns 0, which serve would take for the end of
    // the stream.
    receiveMaximum_ = std::max<std::size_t>(1, std::min(maximum, largestReceive));
    guard.unlock();
    wakeUp();
}

void PosixNetworkConnection::stop(bool report) {
    bool already;
    {
        std::lock_guard guard(lock_);
        already = cancelled_;
        cancelled_ = true;
        // Pending completions are dropped uncalled; the cancelled state is the one answer the
        // owner gets.
        receiving_.reset();
        outbox_.clear();
    }
    wakeUp();
    const std::lock_guard joining(joining_);
    // A thread can't join itself, so a stop from the connection's own thread leaves the join to a
    // later call.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    // Reported after the join, so the thread posts nothing behind it, and only by the call that
    // did the cancelling.
    if (report && !already) postState(State::cancelled, std::nullopt);
}

void PosixNetworkConnection::cancel() { stop(true); }

std::optional<NetworkPath> PosixNetworkConnection::currentPath() const {
    std::lock_guard guard(lock_);
    return NetworkPath{!dead_, false};
}

void PosixNetworkConnection::run() {
    const int fd = connectSocket();
    // connectSocket has already reported why, or kept quiet because of a cancel.
    if (fd < 0) return;
    if (parameters_.tls) {
        // Declared inside this block so that the session is freed before the socket below it is
        // closed.
        Tls tls;
        if (handshake(fd, tls)) {
            postState(State::ready, std::nullopt);
            serve(fd, &tls);
        }
    } else {
        postState(State::ready, std::nullopt);
        serve(fd, nullptr);
    }
    ::close(fd);
}

bool PosixNetworkConnection::handshake(int fd, Tls& tls) {
    auto giveUp = [this](const NetworkError& error) {
        {
            std::lock_guard guard(lock_);
            // After a cancel nothing is recorded or posted, as stop reports that itself.
            if (cancelled_) return false;
            dead_ = true;
            failure_ = error;
        }
        postState(State::waiting, error);
        return false;
    };
    ERR_clear_error();
    tls.context = SSL_CTX_new(TLS_client_method());
    if (!tls.context) return giveUp(NetworkError{NetworkError::Kind::tls, 0, tlsFailureWords()});
    SSL_CTX_set_min_proto_version(tls.context, TLS1_2_VERSION);
    // A peer that closes without TLS's own goodbye ends the stream like a plain close; replies carry their length.
    SSL_CTX_set_options(tls.context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_default_verify_paths(tls.context);
    // The extra authorities are added to the system's own and don't replace them. The text may
    // hold several PEM certificates.
    if (extraCA_) {
        BIO* bio = BIO_new_mem_buf(extraCA_->data(), int(extraCA_->size()));
        while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(SSL_CTX_get_cert_store(tls.context), certificate);
            // The store keeps its own reference, so this one is released.
            X509_free(certificate);
        }
        BIO_free(bio);
        // The loop ends on a failed read, which leaves an error in the queue that must not be
        // taken for the handshake's.
        ERR_clear_error();
    }
    SSL_CTX_set_verify(tls.context, SSL_VERIFY_PEER, &Tls::noteCertificate);
    tls.ssl = SSL_new(tls.context);
    if (!tls.ssl || SSL_set_fd(tls.ssl, fd) != 1)
        return giveUp(NetworkError{NetworkError::Kind::tls, 0, tlsFailureWords()});
    SSL_set_app_data(tls.ssl, &tls);
    // serve copies the unsent rest into a new string for each try, so a retry may come from
    // another address. Partial writes let it count progress as it goes.
    SSL_set_mode(tls.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The certificate must name the host the user typed: its address, or its name.
    if (isAddressLiteral(host_)) {
        // For an address the certificate's address entries are checked, and no server name is
        // sent, as TLS has that field for names alone.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls.ssl), host_.c_str());
    } else {
        SSL_set_tlsext_host_name(tls.ssl, host_.c_str());
        SSL_set1_host(tls.ssl, host_.c_str());
    }
    // The handshake gets a time limit of its own, counted from here and not from the start of the
    // connect. Without a connectTimeout it takes 30 seconds plus the grace.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(
                              std::lround((parameters_.connectTimeout.value_or(30) + connectGrace) * 1000)));
    while (true) {
        const int done = SSL_connect(tls.ssl);
        if (done == 1) return true;
        const int reason = SSL_get_error(tls.ssl, done);
        // OpenSSL may need to read or write at any step. Zero left here means neither, so the
        // handshake has failed.
        short waitFor = 0;
        if (reason == SSL_ERROR_WANT_READ) waitFor = POLLIN;
        else if (reason == SSL_ERROR_WANT_WRITE) waitFor = POLLOUT;
        if (waitFor == 0) {
            // Asked first, so that a refused certificate gets its own error instead of OpenSSL's
            // general words.
            if (const long verdict = SSL_get_verify_result(tls.ssl); verdict != X509_V_OK) {
                ERR_clear_error();
                return giveUp(refusal(verdict, host_, tls.peerFingerprint.empty() ? "unknown" : tls.peerFingerprint));
            }
            if (reason == SSL_ERROR_SYSCALL && errno != 0) return giveUp(NetworkError::posix(errno));
            return giveUp(NetworkError{NetworkError::Kind::tls, 0, tlsFailureWords()});
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return giveUp(NetworkError::posix(ETIMEDOUT));
        pollfd fds[2] = {{fd, waitFor, 0}, {wake_, POLLIN, 0}};
        // When poll runs out, it returns 0: SSL_connect is tried once more, and then the check
        // above gives ETIMEDOUT.
        if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return giveUp(NetworkError::posix(errno));
        if (fds[1].revents) drainWake(wake_);
        std::lock_guard guard(lock_);
        if (cancelled_) return false;
    }
}

int PosixNetworkConnection::connectSocket() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    // The lookup blocks and can't be woken through wake_, so a stop during it waits until it
    // returns.
    const int resolved = getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &list);
    auto giveUp = [this](const NetworkError& error) {
        {
            std::lock_guard guard(lock_);
            if (cancelled_) return -1;
            dead_ = true;
            failure_ = error;
        }
        postState(State::waiting, error);
        return -1;
    };
    if (resolved != 0) return giveUp(resolved == EAI_SYSTEM ? NetworkError::posix(errno) : NetworkError::dns(resolved));

    // Without a connectTimeout poll gets -1 and waits until the system itself gives up on the
    // address.
    const int waitMs = parameters_.connectTimeout
                           ? static_cast<int>(std::lround((*parameters_.connectTimeout + connectGrace) * 1000))
                           : -1;
    // With several addresses the error of the last one tried is reported.
    std::optional<NetworkError> last;
    int connected = -1;
    for (addrinfo* ai = list; ai && connected < 0; ai = ai->ai_next) {
        {
            std::lock_guard guard(lock_);
            // Leaves the loop with no socket; giveUp then sees the cancel and posts nothing.
            if (cancelled_) break;
        }
        const int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            last = NetworkError::posix(errno);
            continue;
        }
        configure(fd, parameters_);
        int error = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            // Stands until the connect finishes, so leaving the loop by the deadline or by a
            // cancel counts as not connected and closes the socket.
            error = ETIMEDOUT;
            while (true) {
                int timeout = -1;
                if (waitMs >= 0) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now());
                    if (left.count() <= 0) break;
                    timeout = static_cast<int>(left.count());
                }
                pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_, POLLIN, 0}};
                const int ready = ::poll(fds, 2, timeout);
                if (ready < 0 && errno == EINTR) continue;
                if (ready < 0) {
                    error = errno;
                    break;
                }
                if (fds[1].revents) {
                    drainWake(wake_);
                    std::lock_guard guard(lock_);
                    if (cancelled_) break;
                }
                if (fds[0].revents) {
                    // Poll also wakes for a refused connect; the pending error says which it was,
                    // 0 being success.
                    error = socketPendingError(fd);
                    break;
                }
            }
        }
        if (error == 0) connected = fd;
        else {
            last = NetworkError::posix(error);
            ::close(fd);
        }
    }
    freeaddrinfo(list);
    if (connected < 0) return giveUp(last.value_or(NetworkError::posix(EHOSTUNREACH)));
    {
        std::lock_guard guard(lock_);
        // A cancel may have come after the last look, so a fresh connection is closed here rather
        // than handed on.
        if (cancelled_) {
            ::close(connected);
            return -1;
        }
    }
    return connected;
}

// The loop takes a snapshot of what is wanted, polls for just that, then does at most one read and
// one write. The lock is held for short looks at the shared state and not during poll or socket
// calls, so send and receive don't wait for the network.
void PosixNetworkConnection::serve(int fd, Tls* tls) {
    std::vector<char> buffer;
    bool hungUp = false;
    // Marks the connection dead and takes the waiting completions in one step under the lock. A
    // send or receive that comes later sees dead_ and is answered at once, so none is left without
    // an answer. The completions are posted ahead of the failed state.
    auto fail = [&](const NetworkError& error) {
        std::optional<ReceiveCompletion> receiving;
        std::deque<Outgoing> outbox;
        TaskQueue* queue;
        {
            std::lock_guard guard(lock_);
            if (cancelled_) return;
            dead_ = true;
            failure_ = error;
            receiving = std::move(receiving_);
            receiving_.reset();
            outbox.swap(outbox_);
            queue = queue_;
        }
        if (receiving && *receiving)
            queue->post([completion = std::move(*receiving), error] { completion({}, false, error); });
        for (auto& out : outbox)
            if (out.completion) queue->post([completion = std::move(out.completion), error] { completion(error); });
        postState(State::failed, error);
    };
    auto failPosix = [&](int number) { fail(NetworkError::posix(number)); };
    // Reads or writes through TLS when there is a session: >0 bytes moved, 0 the peer
    // ended, -1 try again once the socket is ready, -2 failed (`failure` says why).
    std::optional<NetworkError> failure;
    auto tlsOutcome = [&](int n, short& waits) -> ssize_t {
        if (n > 0) return n;
        const int reason = SSL_get_error(tls->ssl, n);
        // The peer said TLS's goodbye, which reads like a plain end of stream.
        if (reason == SSL_ERROR_ZERO_RETURN) return 0;
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
            // A TLS read can wait for the socket to become writable and a write for it to become
            // readable, so each direction remembers what it waits for.
            waits = reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            return -1;
        }
        failure = reason == SSL_ERROR_SYSCALL && errno != 0 ? NetworkError::posix(errno)
                                                            : NetworkError{NetworkError::Kind::tls, 0, tlsFailureWords()};
        return -2;
    };
    auto readSome = [&](char* data, std::size_t size) -> ssize_t {
        // OpenSSL takes an int length, so larger sizes are cut and the rest goes in a later round.
        if (tls) return tlsOutcome(SSL_read(tls->ssl, data, int(std::min<std::size_t>(size, INT32_MAX))), tls->readWaits);
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n >= 0) return n;
        // EINTR is treated like an empty socket: the main loop polls and tries again.
        if (errno == EAGAIN || errno == EINTR) return -1;
        failure = NetworkError::posix(errno);
        return -2;
    };
    auto writeSome = [&](const char* data, std::size_t size) -> ssize_t {
        if (tls)
            return tlsOutcome(SSL_write(tls->ssl, data, int(std::min<std::size_t>(size, INT32_MAX))), tls->writeWaits);
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EAGAIN || errno == EINTR) return -1;
        failure = NetworkError::posix(errno);
        return -2;
    };
    while (true) {
        bool wantRead, wantWrite;
        std::size_t maximum;
        {
            std::lock_guard guard(lock_);
            if (cancelled_) return;
            wantRead = receiving_.has_value();
            wantWrite = !outbox_.empty();
            maximum = receiveMaximum_;
        }
        const short readEvents = tls ? tls->readWaits : POLLIN;
        const short writeEvents = tls ? tls->writeWaits : POLLOUT;
        // With no receive waiting the socket isn't polled for input, so unread data stays with the
        // system and slows the sender down.
        pollfd fds[2] = {{fd, static_cast<short>((wantRead ? readEvents : 0) | (wantWrite ? writeEvents : 0)), 0},
                         {wake_, POLLIN, 0}};
        // A hang-up is reported on every poll; wait for a read to take it.
        if (hungUp && !wantRead && !wantWrite) fds[0].fd = -1;
        // Bytes TLS already decrypted wait in its buffer, where poll can't see them.
        const bool buffered = wantRead && tls && SSL_pending(tls->ssl) > 0;
        // With decrypted bytes at hand poll must not sleep, since the socket may stay silent; it
        // just looks at both descriptors.
        if (::poll(fds, 2, buffered ? 0 : -1) < 0) {
            if (errno == EINTR) continue;
            return failPosix(errno);
        }
        if (fds[1].revents) drainWake(wake_);
        {
            std::lock_guard guard(lock_);
            if (cancelled_) return;
        }
        const short events = fds[0].revents;
        if (events & POLLERR) {
            // The error may have been fetched already and read as 0. Then the read or write below
            // finds out what happened.
            if (const int error = socketPendingError(fd); error != 0) return failPosix(error);
        }
        if (events & POLLHUP) hungUp = true;
        // A hang-up lets the read go ahead too, as data sent before it may still be waiting and
        // the end itself is learned from a read of 0.
        if (wantRead && (buffered || (events & (readEvents | POLLHUP | POLLERR)))) {
            // Back to the usual wait before each try; tlsOutcome changes it again if this one
            // needs the other direction.
            if (tls) tls->readWaits = POLLIN;
            buffer.resize(maximum);
            const ssize_t n = readSome(buffer.data(), buffer.size());
            if (n == -1) continue;
            if (n == -2) return fail(*failure);
            ReceiveCompletion completion;
            TaskQueue* queue;
            {
                std::lock_guard guard(lock_);
                // The read ran without the lock, so a stop may have taken the receive away
                // meanwhile.
                if (cancelled_ || !receiving_) return;
                completion = std::move(*receiving_);
                // Cleared before the completion is posted, so that the completion can ask for the
                // next bytes.
                receiving_.reset();
                if (n == 0) ended_ = true;
                queue = queue_;
            }
            std::string bytes(buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            const bool ended = n == 0;
            queue->post([completion = std::move(completion), bytes = std::move(bytes), ended] {
                if (completion) completion(bytes, ended, std::nullopt);
            });
            // Writes still queued wait for the next round and a fresh poll; the end of the peer's
            // stream doesn't drop them.
            if (ended) wantWrite = false;
        }
        if (wantWrite && (events & (writeEvents | POLLERR | POLLHUP))) {
            std::string pending;
            {
                std::lock_guard guard(lock_);
                if (outbox_.empty()) continue;
                // Copies the unsent tail so the write can run unlocked: with 10 bytes and 4 done,
                // the last 6.
                pending.assign(outbox_.front().bytes, outbox_.front().done);
            }
            if (tls) tls->writeWaits = POLLOUT;
            const ssize_t n = writeSome(pending.data(), pending.size());
            if (n == -1) continue;
            if (n < 0) return fail(*failure);
            if (n == 0) return failPosix(EPIPE);
            SendCompletion completion;
            TaskQueue* queue;
            {
                std::lock_guard guard(lock_);
                if (outbox_.empty()) continue;
                auto& front = outbox_.front();
                front.done += static_cast<std::size_t>(n);
                // A partly written entry stays at the front. Of 100000 bytes with 65536 taken, the
                // next round sends the other 34464, and the completion waits for the last of them.
                if (front.done < front.bytes.size()) continue;
                completion = std::move(front.completion);
                outbox_.pop_front();
                queue = queue_;
            }
            if (completion) queue->post([completion = std::move(completion)] { completion(std::nullopt); });
        }
    }
}

std::shared_ptr<NetworkConnection> PosixNetworkConnector::connection(const std::string& host, std::uint16_t port,
                                                                     const NetworkParameters& parameters) {
    // Returned unstarted: the caller sets a state handler and then calls start.
    return std::make_shared<PosixNetworkConnection>(host, port, parameters, extraCA_);
}

std::unique_ptr<TaskQueue> PosixNetworkConnector::queue(const std::string& label) {
    return std::make_unique<QtTaskQueue>(label);
}

// Tests by connecting and closing again without sending anything. It blocks the calling thread for
// up to `timeout` seconds per address, plus the name lookup.
bool PosixNetworkConnector::answers(const std::string& host, std::uint16_t port, double timeout) {
    try {
        ::close(CardHTTP::openSocket(host, port, timeout));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::shared_ptr<NetworkConnector> PosixNetworkConnector::shared() {
    // Made on the first call, which C++ keeps to one thread even when several arrive together.
    static const auto connector = std::make_shared<PosixNetworkConnector>();
    return connector;
}

} // namespace quarn
