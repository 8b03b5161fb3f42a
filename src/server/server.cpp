#include "server/server.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <csignal>
#include <future>
#include <mutex>

#include "base/memory.hpp"
#include "http/dispatcher.hpp"
#include "net/tls_context.hpp"
#include "server/listener.hpp"

namespace http {

namespace {

// Low enough that CPU-heavy handlers yield to the I/O threads and the other handlers.
constexpr int heavyNiceness = 10;

// A thousand connections need more descriptors than the usual soft limit of 1024.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

struct Server::State {
  State(const Router& router, ServerOptions options)
      : options(std::move(options)),
        cpus(usableCpuCount()),
        io(cpus),
        heavy(cpus, heavyNiceness),
        waiting(waitingPoolSize(), 0),
        // Changes take the write lock one at a time; two threads let one wait while one works.
        changing(2, 0),
        dispatcher(router, waiting, changing, heavy),
        acceptor(io.first()) {}

  void fail(Error error) {
    std::call_once(failedOnce, [&] { failure.set_value(std::move(error)); });
  }

  ServerOptions options;
  unsigned cpus;
  // Before the pools, so that it outlives them: jobs still queued there hold connections whose
  // sockets belong to these loops.
  IoThreads io;
  WorkerPool heavy;
  WorkerPool waiting;
  WorkerPool changing;
  Dispatcher dispatcher;
  boost::asio::ip::tcp::acceptor acceptor;
  std::optional<boost::asio::ssl::context> tls;
  std::optional<Listener> listener;
  std::promise<Error> failure;
  std::once_flag failedOnce;
  bool running = false;
};

Server::Server(const Router& router, ServerOptions options)
    : state_(std::make_unique<State>(router, std::move(options))) {}

Server::~Server() {
  stop();
}

std::optional<Error> Server::listen() {
  raiseDescriptorLimit();
  returnLargeBlocksToTheSystem();
  // OpenSSL writes to the sockets itself, without MSG_NOSIGNAL: a peer that has gone away must
  // end just its connection, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (auto failed = bindListener(state_->acceptor, state_->options.port)) {
    return failed;
  }
  if (state_->options.tls) {
    std::optional<Error> failed;
    state_->tls =
        makeTlsContext(state_->options.certificateFile, state_->options.privateKeyFile, failed);
    if (!state_->tls) {
      return failed;
    }
  }
  state_->listener.emplace(state_->acceptor, state_->io, state_->dispatcher,
                           state_->tls ? &*state_->tls : nullptr,
                           [state = state_.get()](Error error) { state->fail(std::move(error)); });
  return std::nullopt;
}

unsigned short Server::boundPort() const {
  boost::system::error_code ignored;
  return state_->acceptor.local_endpoint(ignored).port();
}

void Server::start() {
  if (state_->running) {
    return;
  }
  state_->running = true;
  state_->heavy.start();
  state_->waiting.start();
  state_->changing.start();
  state_->io.start();
  state_->listener->start();
}

Error Server::serve() {
  std::future<Error> failed = state_->failure.get_future();
  start();
  return failed.get();
}

void Server::stop() {
  if (!state_->running) {
    return;
  }
  state_->running = false;
  // I/O first, so that nothing new reaches the pools; then the pools, whose last answers
  // only queue up on loops that no longer run.
  state_->io.stop();
  state_->waiting.stop();
  state_->changing.stop();
  state_->heavy.stop();
  boost::system::error_code ignored;
  state_->acceptor.close(ignored);
}

}  // namespace http
