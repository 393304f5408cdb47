#include "rookery/tls/server_context.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/tls1.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "rookery/tls/client_hello.hpp"
#include "rookery/tls/openssl_error.hpp"

namespace rookery::tls {

namespace {

// Every TLS 1.2 suite here has forward secrecy (ECDHE) and authenticated encryption
// (GCM or ChaCha20-Poly1305); TLS 1.3's own suites all do.
constexpr const char* tls12_ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* groups = "X25519:P-256:P-384";

// A key ages out of the ticket ring after this many rotations.
constexpr auto ticket_rotation = std::chrono::hours(1);
constexpr int ticket_keys_kept = 2;

void check(int ok, const char* what) {
    if (ok != 1) throw std::runtime_error(std::string(what) + ": " + take_openssl_error("refused"));
}

std::span<const unsigned char> extension(SSL* ssl, unsigned type, bool& present) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    present = SSL_client_hello_get0_ext(ssl, type, &data, &size) == 1;
    return {data, present ? size : 0};
}

bool contains(std::span<const std::string_view> list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Picks the protocol for the connection from what the client offers. A client that
// offers neither speaks no protocol here; it gets no ALPN answer and may go on with
// HTTP/1.1 or leave, as with a server that knows no ALPN.
int on_alpn(SSL*, const unsigned char** out, unsigned char* out_size, const unsigned char* in,
            unsigned in_size, void*) {
    auto offered = parse_protocol_list({in, in_size});
    if (!offered) return SSL_TLSEXT_ERR_ALERT_FATAL;
    for (std::string_view wanted : {acme_tls_protocol, http11_protocol}) {
        auto it = std::find(offered->begin(), offered->end(), wanted);
        if (it == offered->end()) continue;
        *out = reinterpret_cast<const unsigned char*>(it->data());  // points into in
        *out_size = static_cast<unsigned char>(it->size());
        return SSL_TLSEXT_ERR_OK;
    }
    return SSL_TLSEXT_ERR_NOACK;
}

bool use_certificate(SSL* ssl, const Certificate& cert) {
    STACK_OF(X509)* chain = sk_X509_new_reserve(nullptr, static_cast<int>(cert.chain.size()));
    if (!chain) return false;
    for (const auto& c : cert.chain) sk_X509_push(chain, c.get());
    // Takes its own references to leaf, key and chain.
    bool ok = SSL_use_cert_and_key(ssl, cert.leaf.get(), cert.key.get(), chain, 1) == 1;
    sk_X509_free(chain);
    return ok;
}

// The certificate the client hello chose, kept with the connection until OpenSSL asks
// for it (full handshakes only) or the connection ends.
using Chosen = std::shared_ptr<const Certificate>;

void free_chosen(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<Chosen*>(ptr);
}

int chosen_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_chosen);
    return index;
}

void keep_chosen(SSL* ssl, Chosen cert) {
    // A second client hello (after a HelloRetryRequest) chooses again.
    if (auto* kept = static_cast<Chosen*>(SSL_get_ex_data(ssl, chosen_index())))
        *kept = std::move(cert);
    else
        SSL_set_ex_data(ssl, chosen_index(), new Chosen(std::move(cert)));
}

// OpenSSL calls this only when the handshake needs a certificate: a resumed session
// is authenticated by its ticket, so it skips the work of installing one.
int on_certificate(SSL* ssl, void*) {
    auto* kept = static_cast<Chosen*>(SSL_get_ex_data(ssl, chosen_index()));
    if (!kept || !*kept || !use_certificate(ssl, **kept)) {
        ERR_clear_error();
        return 0;
    }
    return 1;
}

}  // namespace

ServerContext::ServerContext(ServerTlsOptions options)
    : options_(std::move(options)),
      tickets_(ticket_rotation, ticket_keys_kept),
      context_(boost::asio::ssl::context::tls_server) {
    SSL_CTX* ctx = context_.native_handle();
    check(SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION), "minimum TLS version");
    check(SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION), "maximum TLS version");
    check(SSL_CTX_set_cipher_list(ctx, tls12_ciphers), "TLS 1.2 ciphers");
    check(SSL_CTX_set1_groups_list(ctx, groups), "key exchange groups");
    SSL_CTX_set_options(
        ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Stateless resumption only: tickets sealed by the rotating ring, nothing kept here.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_timeout(ctx, static_cast<long>(tickets_.lifetime().count()));
    // One ticket per connection: every resumption brings a fresh one (TLS 1.3 clients use
    // each once), so a second would only be sealed and sent for nothing.
    check(SSL_CTX_set_num_tickets(ctx, 1), "session tickets");
    tickets_.install(ctx);
    // Sessions are tied to this server's settings; OpenSSL also refuses to resume a
    // session with a verified client certificate without it.
    static const unsigned char session_context[] = "rookery-https";
    check(SSL_CTX_set_session_id_context(ctx, session_context, sizeof session_context - 1),
          "session id context");

    SSL_CTX_set_client_hello_cb(ctx, &ServerContext::on_client_hello, this);
    SSL_CTX_set_cert_cb(ctx, on_certificate, nullptr);
    SSL_CTX_set_alpn_select_cb(ctx, on_alpn, nullptr);

    if (options_.client_trust) {
        X509_STORE* store = SSL_CTX_get_cert_store(ctx);
        for (const auto& authority : options_.client_trust->authorities) {
            check(X509_STORE_add_cert(store, authority.get()), "trusted authority");
            check(SSL_CTX_add_client_CA(ctx, authority.get()), "trusted authority name");
        }
        // A certificate made for servers only does not identify a client.
        check(SSL_CTX_set_purpose(ctx, X509_PURPOSE_SSL_CLIENT), "client certificate purpose");
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
}

int ServerContext::on_client_hello(SSL* ssl, int* alert, void* arg) {
    auto* self = static_cast<ServerContext*>(arg);
    bool present = false;
    std::string server_name;
    auto sni = extension(ssl, TLSEXT_TYPE_server_name, present);
    if (present) {
        auto name = parse_server_name(sni);
        if (!name) {
            *alert = SSL_AD_DECODE_ERROR;
            return SSL_CLIENT_HELLO_ERROR;
        }
        server_name = std::move(*name);
    }
    bool acme = false;
    auto alpn = extension(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation, present);
    if (present) {
        auto offered = parse_alpn(alpn);
        if (!offered) {
            *alert = SSL_AD_DECODE_ERROR;
            return SSL_CLIENT_HELLO_ERROR;
        }
        acme = contains(*offered, acme_tls_protocol);
    }
    std::shared_ptr<const Certificate> cert;
    try {
        cert = self->options_.certificates->choose(server_name, acme);
    } catch (const std::exception&) {
        cert = nullptr;  // a source that fails has no certificate to give: refused below
    }
    if (!cert) {
        *alert = server_name.empty() ? SSL_AD_HANDSHAKE_FAILURE : SSL_AD_UNRECOGNIZED_NAME;
        return SSL_CLIENT_HELLO_ERROR;
    }
    keep_chosen(ssl, std::move(cert));
    return SSL_CLIENT_HELLO_SUCCESS;
}

bool is_acme_validation(SSL* ssl) {
    const unsigned char* chosen = nullptr;
    unsigned size = 0;
    SSL_get0_alpn_selected(ssl, &chosen, &size);
    return std::string_view(reinterpret_cast<const char*>(chosen), chosen ? size : 0) ==
           acme_tls_protocol;
}

}  // namespace rookery::tls
