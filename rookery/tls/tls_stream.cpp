#include "rookery/tls/tls_stream.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>

#include <boost/asio/ssl/error.hpp>
#include <cstring>
#include <stdexcept>

#include "rookery/http/socket_io.hpp"

namespace rookery::tls {

namespace asio = boost::asio;

namespace {

// The largest record's plain text: pieces smaller than this are gathered into one.
constexpr std::size_t max_record = 16 * 1024;
// A buffer that once held a large answer is given back when it empties, so that an idle
// connection keeps only a small one.
constexpr std::size_t kept_out_capacity = 16 * 1024;

unsigned char* staging() {
    // Sealing copies out of it at once, so one per thread serves every connection.
    thread_local unsigned char buffer[max_record];
    return buffer;
}

}  // namespace

namespace {

int bio_create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

}  // namespace

BIO_METHOD* TlsStream::bio_method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "rookery socket");
        if (!m || BIO_meth_set_write(m, &TlsStream::bio_write) != 1 ||
            BIO_meth_set_read(m, &TlsStream::bio_read) != 1 ||
            BIO_meth_set_ctrl(m, &TlsStream::bio_ctrl) != 1 ||
            BIO_meth_set_create(m, bio_create) != 1)
            throw std::runtime_error("tls: no BIO method");
        return m;
    }();
    return method;
}

// OpenSSL's writes land in the stream's buffer; the operation sends it when it is done.
int TlsStream::bio_write(BIO* bio, const char* data, int size) {
    auto* core = static_cast<Core*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (size <= 0) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    // Room for a whole handshake flight, which OpenSSL writes a record at a time.
    if (core->out.capacity() == 0) core->out.reserve(4096);
    core->out.insert(core->out.end(), p, p + size);
    return size;
}

int TlsStream::bio_read(BIO* bio, char* data, int size) {
    auto* core = static_cast<Core*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (size <= 0) return 0;
    error_code ec;
    std::size_t n = http::socket_read_now(core->socket.native_handle(), data,
                                          static_cast<std::size_t>(size), ec);
    if (!ec) return static_cast<int>(n);
    if (ec == asio::error::eof) return 0;
    if (ec == asio::error::would_block) {
        BIO_set_retry_read(bio);
        return -1;
    }
    core->io_error = ec;
    return -1;
}

long TlsStream::bio_ctrl(BIO*, int cmd, long, void*) {
    // What is written is sent when the operation ends; nothing else is asked of a BIO
    // under a TLS server.
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

TlsStream::TlsStream(asio::ip::tcp::socket socket, SSL_CTX* context)
    : core_(std::make_unique<Core>(std::move(socket))) {
    error_code ec;
    // OpenSSL reads and writes the socket itself, and must never wait in doing so: a
    // socket that cannot be made so is closed, and every operation on it fails.
    if (http::prepare_for_io_now(core_->socket, ec); ec) core_->socket.close(ec);
    core_->ssl = SSL_new(context);
    BIO* bio = core_->ssl ? BIO_new(bio_method()) : nullptr;
    if (!bio) {
        if (core_->ssl) SSL_free(core_->ssl);
        core_->ssl = nullptr;
        throw std::bad_alloc();
    }
    BIO_set_data(bio, core_.get());
    SSL_set_bio(core_->ssl, bio, bio);  // one reference, for both directions
    // Reading ahead takes whatever the client sent in one read, records and all; the
    // buffers are let go whenever they empty, so an idle connection holds none.
    SSL_set_read_ahead(core_->ssl, 1);
    SSL_set_mode(core_->ssl, SSL_MODE_RELEASE_BUFFERS);
    SSL_set_accept_state(core_->ssl);
}

TlsStream::TlsStream(TlsStream&&) noexcept = default;

TlsStream::~TlsStream() {
    if (core_ && core_->ssl) SSL_free(core_->ssl);
}

TlsStream::Want TlsStream::Core::flush(error_code& ec) {
    while (sent < out.size()) {
        std::size_t n = http::socket_write_now(socket.native_handle(), out.data() + sent,
                                               out.size() - sent, ec);
        if (ec == asio::error::would_block) {
            ec = {};
            return Want::output;
        }
        if (ec) return Want::done;
        sent += n;
    }
    out.clear();
    sent = 0;
    if (out.capacity() > kept_out_capacity) std::vector<unsigned char>().swap(out);
    return Want::done;
}

TlsStream::Want TlsStream::Core::wait_or_fail(int r, error_code& ec) {
    if (SSL_get_error(ssl, r) == SSL_ERROR_WANT_READ) {
        ERR_clear_error();
        // Anything still to go (the handshake's last flight, the ticket) goes before the
        // wait: the client may wait for it before it writes.
        Want w = flush(ec);
        return ec ? Want::done : (w == Want::done ? Want::input : w);
    }
    ec = failure(r);
    return Want::done;
}

TlsStream::error_code TlsStream::Core::failure(int r) {
    const int kind = SSL_get_error(ssl, r);
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    error_code io = std::exchange(io_error, {});
    // What OpenSSL wrote on its way out, the alert that tells the client why, goes as
    // far as the socket takes it now: the connection ends here.
    error_code ignored;
    flush(ignored);
    switch (kind) {
        case SSL_ERROR_ZERO_RETURN:
            return asio::error::eof;
        case SSL_ERROR_SYSCALL:
            if (code) return {static_cast<int>(code), asio::error::get_ssl_category()};
            return io ? io : error_code(asio::error::eof);
        case SSL_ERROR_SSL:
            // A client that leaves mid-handshake has simply gone: the same end of input
            // the plain server sees.
            if (ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return asio::error::eof;
            if (io) return io;
            return {static_cast<int>(code), asio::error::get_ssl_category()};
        default:
            return asio::ssl::error::unexpected_result;
    }
}

bool TlsStream::Sealer::seal(const unsigned char* data, std::size_t size) {
    std::size_t written = 0;
    ERR_clear_error();
    // The BIO takes every byte, so a write never stops part-way.
    int r = SSL_write_ex(core_.ssl, data, size, &written);
    if (r == 1 && written == size) return true;
    failure_ = r == 1 ? error_code(asio::ssl::error::unexpected_result) : core_.failure(r);
    return false;
}

bool TlsStream::Sealer::add(const unsigned char* data, std::size_t size) {
    if (staged_ > 0 || size < max_record) {
        std::size_t take = std::min(size, max_record - staged_);
        std::memcpy(staging() + staged_, data, take);
        staged_ += take;
        data += take;
        size -= take;
        if (staged_ == max_record && !finish()) return false;
    }
    if (size == 0) return true;
    if (size < max_record) {
        std::memcpy(staging(), data, size);
        staged_ = size;
        return true;
    }
    return seal(data, size);  // OpenSSL cuts it into full records itself
}

bool TlsStream::Sealer::finish() {
    if (staged_ == 0) return true;
    std::size_t n = std::exchange(staged_, 0);
    return seal(staging(), n);
}

// Sends what went before, then runs the handshake as far as the client's input goes.
// What its last step writes stays for the first answer to carry.
TlsStream::Want TlsStream::HandshakeStep::operator()(Core& core, std::size_t&, error_code& ec) {
    if (Want w = core.flush(ec); ec || w != Want::done) return w;
    ERR_clear_error();
    int r = SSL_do_handshake(core.ssl);
    if (r == 1) return Want::done;
    return core.wait_or_fail(r, ec);
}

TlsStream::Want TlsStream::ReadStep::operator()(Core& core, std::size_t& n, error_code& ec) {
    if (buffer.size() == 0) return Want::done;
    ERR_clear_error();
    std::size_t got = 0;
    int r = SSL_read_ex(core.ssl, buffer.data(), buffer.size(), &got);
    if (r == 1) {
        n = got;
        return Want::done;
    }
    return core.wait_or_fail(r, ec);
}

TlsStream::Want TlsStream::WriteStep::operator()(Core& core, std::size_t& n, error_code& ec) {
    if (sealing) {
        ec = sealing;
        return Want::done;
    }
    Want w = core.flush(ec);
    if (!ec && w == Want::done) n = taken;
    return w;
}

void TlsStream::seal_end() {
    core_->end_pending = false;
    ERR_clear_error();
    // A failure shows again, and is reported, when the shutdown runs.
    if (SSL_shutdown(core_->ssl) < 0) ERR_clear_error();
}

TlsStream::Want TlsStream::ShutdownStep::operator()(Core& core, std::size_t&, error_code& ec) {
    // The last write may have taken ours already.
    if (!sent && !(SSL_get_shutdown(core.ssl) & SSL_SENT_SHUTDOWN)) {
        ERR_clear_error();
        int r = SSL_shutdown(core.ssl);  // 0: ours is out, the client's yet to come
        if (r < 0) {
            ec = core.failure(r);
            return Want::done;
        }
    }
    sent = true;
    if (Want w = core.flush(ec); ec || w != Want::done) return w;
    ERR_clear_error();
    int r = SSL_shutdown(core.ssl);
    if (r == 1) return Want::done;
    return core.wait_or_fail(r, ec);
}

TlsStream::Want TlsStream::WaitInputStep::operator()(Core& core, std::size_t&, error_code& ec) {
    if (waited_input) return Want::done;
    Want w = core.flush(ec);
    if (ec) return Want::done;
    if (w != Want::done) {
        waited_output = true;
        return w;
    }
    // A connection waiting for its next request keeps no buffer for output.
    std::vector<unsigned char>().swap(core.out);
    // Input that came while the output was waiting raised no edge the wait will see.
    if (waited_output &&
        (SSL_has_pending(core.ssl) || http::socket_has_input_now(core.socket.native_handle())))
        return Want::done;
    waited_input = true;
    return Want::input;
}

bool TlsStream::has_input_now() {
    return SSL_has_pending(core_->ssl) == 1 ||
           http::socket_has_input_now(core_->socket.native_handle());
}

std::size_t TlsStream::read_now(asio::mutable_buffer b, error_code& ec) {
    ec = {};
    if (b.size() == 0) return 0;
    ERR_clear_error();
    std::size_t got = 0;
    if (SSL_read_ex(core_->ssl, b.data(), b.size(), &got) == 1) return got;
    if (SSL_get_error(core_->ssl, 0) == SSL_ERROR_WANT_READ) {
        ERR_clear_error();
        ec = asio::error::would_block;
        return 0;
    }
    ec = core_->failure(0);
    return 0;
}

}  // namespace rookery::tls
