#include "tools/bench/live/LiveServer.h"

#include <pthread.h>

// Boost 1.74's asio uses std::exchange without including it, so <utility>
// stays ahead of it.
// clang-format off
#include <utility>
// clang-format on

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "tools/bench/live/FrameHub.h"
#include "tools/bench/live/LiveApi.h"
#include "tools/hostsupport/Failure.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Requests are small JSON objects; anything larger is refused unread.
constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr std::size_t kBodyLimit = 16 * 1024;
// What a stream accepts from its browser: close and ping frames only matter.
constexpr std::size_t kStreamMessageLimit = 1024;
constexpr auto kIdle = std::chrono::seconds(30);
// A refused request's unread body is drained for this long, at most this much,
// so that the browser reads the refusal instead of a reset connection.
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr std::size_t kDrainBytes = 1 << 20;
constexpr auto kStopGrace = std::chrono::seconds(2);
// Open connections at most; past them the oldest idle one goes, or else the
// newcomer. A page needs two or three.
constexpr std::size_t kMaxConnections = 64;
// How long the listener rests when the process is out of descriptors.
constexpr auto kAcceptRest = std::chrono::milliseconds(100);

// Copies nothing, so the result lasts only as long as the text it was made from.
std::string_view Text(beast::string_view text) { return {text.data(), text.size()}; }

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether a Host header names this server: localhost, a loopback address, the
// address it listens on or the one the connection reached, with its port. A
// page of another name that its DNS points here (rebinding) is refused.
bool NamesUs(std::string_view host, unsigned short port, const net::ip::address& listen,
             const net::ip::address& reached) {
    std::string_view name = host;
    std::string_view portText;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(1, close - 1);
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return false;
        if (!rest.empty()) portText = rest.substr(1);
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        portText = host.substr(colon + 1);
    }
    // A browser leaves out only the scheme's own port.
    if (portText.empty() ? port != 80 : portText != std::to_string(port)) return false;
    if (SameText(name, "localhost")) return true;
    beast::error_code error;
    const net::ip::address address = net::ip::make_address(std::string(name), error);
    if (error || (address.is_v6() != host.starts_with('['))) return false;
    return address.is_loopback() || address == listen || address == reached;
}

// The stream only reads, so it needs no token, and a page restarted with the
// bench gets its line back; but another site's page may not read it. The
// Host has been checked already.
bool SameOrigin(const http::request<http::string_body>& request) {
    const auto origin = request.find(http::field::origin);
    if (origin == request.end()) return true;
    return SameText(Text(origin->value()), "http://" + std::string(Text(request[http::field::host])));
}

class Closable {
public:
    virtual ~Closable() = default;
    virtual void Close() = 0;
    // Waiting for a request with nothing of it read: it may go to make room.
    virtual bool Idle() const = 0;
};

// Everything the connections share. Only the server's thread touches it.
struct Context {
    net::io_context& io;
    LiveApi& api;
    FrameHub& hub;
    unsigned short port = 0;
    net::ip::address listen;
    std::vector<std::weak_ptr<Closable>> open;  // in the order they opened

    std::size_t Open() {
        std::erase_if(open, [](const std::weak_ptr<Closable>& entry) { return entry.expired(); });
        return open.size();
    }
    void Opened(const std::shared_ptr<Closable>& connection) {
        Open();
        open.push_back(connection);
    }
    // Closes the connection that has been open longest of those idle.
    bool CloseOldestIdle() {
        for (const auto& entry : open) {
            auto connection = entry.lock();
            if (connection && connection->Idle()) {
                connection->Close();
                return true;
            }
        }
        return false;
    }
};

class StreamSession : public FrameListener, public Closable, public std::enable_shared_from_this<StreamSession> {
public:
    StreamSession(tcp::socket socket, Context& context)
        : stream_(std::move(socket)), executor_(stream_.get_executor()), context_(context) {}

    void Accept(const http::request<http::string_body>& request) {
        stream_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        stream_.read_message_max(kStreamMessageLimit);
        stream_.binary(true);
        stream_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
            if (error) return;
            self->context_.Opened(self);
            self->context_.hub.Listen(self);
            self->Read();
            self->Send();
        });
    }

    // On a capture thread: the sending happens on the server's.
    void FrameReady() override {
        // The posted task holds a weak pointer, so a notification in the queue does not prolong a
        // session that has ended. Nothing else of the session is touched on the capture thread.
        net::post(executor_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->Send();
        });
    }

    bool Idle() const override { return false; }

    void Close() override {
        // Set first, so that no further frame is started while the close is under way.
        closing_ = true;
        if (writing_) {
            // A browser that takes nothing keeps its write pending: cut it off.
            beast::error_code ignored;
            beast::get_lowest_layer(stream_).socket().close(ignored);
        } else {
            stream_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
        }
    }

private:
    // Whatever the browser sends is read only to notice its close.
    void Read() {
        stream_.async_read(incoming_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) {
                self->closing_ = true;
                return;
            }
            // Discards the message; otherwise the buffer would grow with whatever the browser
            // sends.
            self->incoming_.consume(self->incoming_.size());
            self->Read();
        });
    }

    // The next channel, in turn, with a frame this browser has not had.
    void Send() {
        // A stream allows one write at a time. A frame that arrives meanwhile is not lost, because
        // the handler of the write calls Send again.
        if (writing_ || closing_) return;
        const std::vector<int>& channels = context_.hub.Channels();
        for (std::size_t i = 0; i < channels.size(); ++i) {
            // Starts after the channel served last, so a fast channel cannot starve the others:
            // with three channels and next_ at 2 the order is 2, 0, 1. next_ may equal the size,
            // which the remainder brings back to 0.
            const std::size_t at = (next_ + i) % channels.size();
            const FrameHub::Newest newest = context_.hub.Take(channels[at]);
            // A channel not sent before starts at 0, and sequences count from 1, so its first
            // frame passes the test below.
            std::uint64_t& sent = sent_[channels[at]];
            // With 7 sent and 9 the newest, 9 goes out and 8 is never sent to this browser.
            if (newest.sequence <= sent) continue;
            sent = newest.sequence;
            next_ = at + 1;
            // The write reads this memory until it completes, so the message is held here even if
            // the hub moves on to a newer one.
            sending_ = newest.message;
            writing_ = true;
            stream_.async_write(net::buffer(*sending_),
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
                                    self->writing_ = false;
                                    self->sending_.reset();
                                    if (error) {
                                        self->closing_ = true;
                                        return;
                                    }
                                    // The reading side can end while a write is pending, and that
                                    // write can still succeed. Now that writing_ is false, Close
                                    // takes its orderly branch.
                                    if (self->closing_) {
                                        self->closing_ = false;
                                        self->Close();
                                        return;
                                    }
                                    self->Send();
                                });
            return;
        }
    }

    websocket::stream<beast::tcp_stream> stream_;
    // A copy of the executor, so FrameReady on a capture thread need not touch stream_.
    const net::any_io_executor executor_;
    Context& context_;
    beast::flat_buffer incoming_;
    std::map<int, std::uint64_t> sent_;
    std::size_t next_ = 0;
    std::shared_ptr<const std::string> sending_;
    bool writing_ = false;
    bool closing_ = false;
};

class HttpSession : public Closable, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, Context& context)
        : stream_(std::move(socket)), executor_(stream_.get_executor()), context_(context) {}

    void Start() {
        context_.Opened(shared_from_this());
        Read();
    }

    bool Idle() const override { return idle_ && buffer_.size() == 0 && !parser_->got_some(); }

    void Close() override { stream_.close(); }

private:
    void Read() {
        idle_ = true;
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kBodyLimit);
        stream_.expires_after(kIdle);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnRead(error); });
    }

    void OnRead(beast::error_code error) {
        idle_ = false;
        if (error == http::error::body_limit || error == http::error::header_limit ||
            error == http::error::buffer_overflow) {
            Answer({413, "application/json", R"({"error":"the request is too large"})"}, 11, false);
            return;
        }
        if (error && error.category() == beast::http::make_error_code(http::error::bad_target).category() &&
            error != http::error::end_of_stream && error != http::error::partial_message) {
            Answer({400, "application/json", R"({"error":"the request is not well-formed HTTP"})"}, 11, false);
            return;
        }
        if (error) {
            stream_.close();
            return;
        }
        http::request<http::string_body> request = parser_->release();
        const std::string target(request.target());
        beast::error_code ignored;
        const auto host = request.find(http::field::host);
        if (host == request.end() || !NamesUs(Text(host->value()), context_.port, context_.listen,
                                              stream_.socket().local_endpoint(ignored).address())) {
            Answer({421, "application/json",
                    R"({"error":"the bench answers to localhost, a loopback address and the address it listens on, )"
                    R"(with its port"})"},
                   request.version(), false);
            return;
        }
        if (websocket::is_upgrade(request)) {
            if (target.substr(0, target.find('?')) != "/stream") {
                Answer({404, "application/json", R"({"error":"no stream there"})"}, request.version(), false);
            } else if (!SameOrigin(request)) {
                Answer({403, "application/json", R"({"error":"the stream is for the bench's own page"})"},
                       request.version(), false);
            } else {
                std::make_shared<StreamSession>(stream_.release_socket(), context_)->Accept(request);
            }
            return;
        }
        const unsigned version = request.version();
        const bool keepAlive = request.keep_alive();
        if (request.method() == http::verb::get) {
            Answer(context_.api.Get(target), version, keepAlive);
        } else if (request.method() == http::verb::post) {
            // Answered on a plug-in's worker once done: the reply comes back
            // to this thread, which meanwhile serves everyone else.
            context_.api.Post(
                target, Text(request["X-Vexlo-Token"]), Text(request[http::field::content_type]), request.body(),
                [self = shared_from_this(), executor = executor_, version, keepAlive](ApiReply reply) mutable {
                    net::post(executor, [self = std::move(self), reply = std::move(reply), version,
                                         keepAlive]() mutable { self->Answer(std::move(reply), version, keepAlive); });
                });
        } else {
            Answer({405, "application/json", R"({"error":"only GET and POST"})"}, version, keepAlive);
        }
    }

    void Answer(ApiReply reply, unsigned version, bool keepAlive) {
        // Shared with the handler below, because the write needs the response until it completes,
        // long after this function has returned.
        auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(reply.status),
                                                                            version, std::move(reply.body));
        response->set(http::field::content_type, reply.contentType);
        response->set(http::field::cache_control, "no-store");
        response->set("X-Content-Type-Options", "nosniff");
        response->keep_alive(keepAlive);
        // Sets the Content-Length from the body, so it must follow the body and precede the write.
        response->prepare_payload();
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response, keepAlive](beast::error_code error, std::size_t) {
                              if (error) return;
                              if (keepAlive) {
                                  self->Read();
                              } else {
                                  self->Drain();
                              }
                          });
    }

    void Drain() {
        beast::error_code ignored;
        // Tells the browser that the answer is complete, while the receiving side stays open for
        // the rest of its request.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        drained_ = 0;
        // Not renewed by DrainSome, so it bounds the whole drain and not a single read.
        stream_.expires_after(kDrainTime);
        DrainSome();
    }

    void DrainSome() {
        scratch_.resize(4096);
        stream_.async_read_some(net::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code error, std::size_t read) {
                                    self->drained_ += read;
                                    // Ends at the browser's close, at the deadline or at the byte
                                    // limit, which is 256 full reads of 4096 bytes.
                                    if (error || self->drained_ >= kDrainBytes) {
                                        self->stream_.close();
                                        return;
                                    }
                                    self->DrainSome();
                                });
    }

    beast::tcp_stream stream_;
    const net::any_io_executor executor_;
    Context& context_;
    bool idle_ = false;
    // Room for the largest header and body together, 8 + 16 = 24 KiB.
    beast::flat_buffer buffer_{kHeaderLimit + kBodyLimit};
    std::optional<http::request_parser<http::string_body>> parser_;
    std::vector<char> scratch_;
    std::size_t drained_ = 0;
};

}  // namespace

struct LiveServer::Running {
    net::io_context io{1};
    Context context;
    tcp::acceptor acceptor{io};
    net::steady_timer rest{io};
    std::thread thread;
    std::promise<void> ended;
    bool stopped = false;

    Running(LiveApi& api, FrameHub& hub) : context{io, api, hub, 0, {}, {}} {}

    void Accept() {
        acceptor.async_accept(io, [this](beast::error_code error, tcp::socket socket) {
            if (error == net::error::operation_aborted || !acceptor.is_open()) return;
            if (error) {
                // Out of descriptors, the listener would be told so at once
                // and again: it frees one if it can, and rests.
                if (error == net::error::no_descriptors ||
                    error == boost::system::errc::too_many_files_open_in_system) {
                    context.CloseOldestIdle();
                }
                rest.expires_after(kAcceptRest);
                rest.async_wait([this](beast::error_code waited) {
                    if (!waited) Accept();
                });
                return;
            }
            if (context.Open() >= kMaxConnections && !context.CloseOldestIdle()) {
                beast::error_code ignored;
                socket.close(ignored);
            } else {
                std::make_shared<HttpSession>(std::move(socket), context)->Start();
            }
            Accept();
        });
    }
};

LiveServer::LiveServer(LiveApi& api, FrameHub& hub, const std::string& address, unsigned short port)
    : running_(std::make_unique<Running>(api, hub)) {
    const std::string where = address + ":" + std::to_string(port);
    beast::error_code error;
    const net::ip::address ip = net::ip::make_address(address, error);
    if (error) throw Failure("--listen " + address + " is not an IP address");
    const tcp::endpoint endpoint(ip, port);
    tcp::acceptor& acceptor = running_->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error) throw Failure("cannot listen on " + where + ": " + error.message());
    running_->context.port = acceptor.local_endpoint().port();
    running_->context.listen = ip;
    running_->Accept();
    running_->thread = std::thread([running = running_.get()] {
        running->io.run();
        running->ended.set_value();
    });
    pthread_setname_np(running_->thread.native_handle(), "live server");
}

LiveServer::~LiveServer() { Stop(); }

unsigned short LiveServer::Port() const { return running_->context.port; }

void LiveServer::Stop() {
    if (running_->stopped) return;
    running_->stopped = true;
    net::post(running_->io, [running = running_.get()] {
        beast::error_code ignored;
        running->acceptor.close(ignored);
        running->rest.cancel();
        for (const auto& entry : running->context.open) {
            if (auto connection = entry.lock()) connection->Close();
        }
    });
    // A browser that does not answer the close is not waited for long.
    if (running_->ended.get_future().wait_for(kStopGrace) != std::future_status::ready) running_->io.stop();
    running_->thread.join();
}
