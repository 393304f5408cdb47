/*
 * Sends HTTPS requests to the ACME server through one reused libcurl easy handle. get(), head()
 * and post() all go through perform(), which resets the handle and sets its options afresh for
 * each request. The on_body and on_header callbacks collect the body and selected header fields
 * into an Exchange. The first Transport constructed does libcurl's process-wide setup. A body over
 * max_body or a libcurl failure becomes an AcmeError; otherwise the Reply carries whatever HTTP
 * status came back.
 */
#include "rookery/acme/transport.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>
#include <mutex>

#include "rookery/acme/error.hpp"
#include "rookery/version.hpp"

namespace rookery::acme {
namespace {

// 1 MiB, the largest body kept; perform()'s error message names the same limit.
constexpr std::size_t max_body = 1 << 20;

// Per-request state that both callbacks reach through their user pointer; too_large tells
// perform() that on_body, not the network, stopped the transfer.
struct Exchange {
    Reply reply;
    bool too_large = false;
};

// size * count is the chunk length in bytes. Returning any value other than n makes curl abort the
// transfer, and too_large has been set first.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    if (ex->reply.body.size() + n > max_body) {
        ex->too_large = true;
        return 0;  // makes curl fail the transfer
    }
    ex->reply.body.append(data, n);
    return n;
}

// Called once for each header line, including status lines and the blank line that ends the block.
// Names are compared without case, four fields are kept, and leading blanks and the trailing CR,
// LF and spaces are trimmed. Example: "Replay-Nonce:  abc\r\n" sets replay_nonce to "abc". A
// repeated field keeps its last value, and a line with no colon is skipped.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    // A new status line (after a 100 Continue) starts a fresh set of fields.
    if (line.starts_with("HTTP/")) {
        ex->reply.content_type.clear();
        ex->reply.location.clear();
        ex->reply.replay_nonce.clear();
        ex->reply.retry_after.clear();
        return n;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    if (name == "content-type")
        ex->reply.content_type = value;
    else if (name == "location")
        ex->reply.location = value;
    else if (name == "replay-nonce")
        ex->reply.replay_nonce = value;
    else if (name == "retry-after")
        ex->reply.retry_after = value;
    return n;
}

// Adds the extra trusted certificates to the store curl verifies the server against,
// which keeps the system store's roots as well.
CURLcode add_trusted(CURL*, void* ssl_ctx, void* user) {
    // user is the address of options_.trust_ca_file, set in perform(); as a member, it outlives
    // the transfer. Every PEM certificate in the file is offered to the store, one the store does
    // not accept is skipped, and the callback fails only when none was added.
    const std::string& file = *static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    BIO* bio = BIO_new_file(file.c_str(), "r");
    if (!bio) return CURLE_SSL_CACERT_BADFILE;
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, cert) == 1) ++added;
        X509_free(cert);
    }
    BIO_free(bio);
    // The PEM loop ends on a read error at end of file; clearing the queue keeps that expected
    // error from showing up in a later OpenSSL call on this thread.
    ERR_clear_error();
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

Transport::Transport(TransportOptions options) : options_(std::move(options)) {
    // call_once makes the process-wide initialisation run once, even when Transports are built on
    // several threads at the same time.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
    if (!curl_) throw AcmeError("cannot set up libcurl");
}

Transport::~Transport() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

Reply Transport::get(const std::string& url) { return perform("GET", url, {}, {}); }

Reply Transport::head(const std::string& url) { return perform("HEAD", url, {}, {}); }

Reply Transport::post(const std::string& url, std::string_view body, std::string_view accept) {
    return perform("POST", url, body, accept);
}

Reply Transport::perform(const char* method, const std::string& url, std::string_view body,
                         std::string_view accept) {
    CURL* c = static_cast<CURL*>(curl_);
    // The reset drops every option from the previous request, such as NOBODY after a HEAD or the
    // POST fields, so each request starts from the defaults.
    curl_easy_reset(c);
    Exchange ex;
    char error[CURL_ERROR_SIZE] = {};
    // Built once on first use; static storage keeps agent.c_str() valid while curl holds the
    // pointer.
    static const std::string agent = std::string(rookery::name) + "/" +
                                     std::string(rookery::version) + " acme";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Only the https scheme is allowed, so URLs with any other scheme are refused; redirects are
    // not followed because FOLLOWLOCATION is never set after the reset.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // timeout is in seconds and libcurl takes milliseconds as a long: 30 s becomes 30000.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count() * 1000));
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.trust_ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, add_trusted);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &options_.trust_ca_file);
    }
    curl_slist* headers = nullptr;
    if (std::string_view(method) == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (std::string_view(method) == "POST") {
        headers = curl_slist_append(headers, "Content-Type: application/jose+json");
        headers = curl_slist_append(headers, ("Accept: " + std::string(accept)).c_str());
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // POSTFIELDS does not copy the data, so body must stay alive until curl_easy_perform
        // returns, as it does here. The explicit size lets the body hold any bytes, NUL included.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    // Set even when headers is null, which leaves the request with no custom header list.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(headers);
    // too_large is tested before rc because curl reports that abort as a plain write error, and
    // the size message says more.
    if (ex.too_large) throw AcmeError(std::string(method) + " " + url + ": answer larger than 1 MiB");
    if (rc != CURLE_OK)
        throw AcmeError(std::string(method) + " " + url + ": " +
                        (error[0] ? error : curl_easy_strerror(rc)));
    // Read only after a transfer that succeeded; the status field is a long, as
    // CURLINFO_RESPONSE_CODE requires.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &ex.reply.status);
    return std::move(ex.reply);
}

}  // namespace rookery::acme
