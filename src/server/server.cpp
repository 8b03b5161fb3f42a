#include "server/server.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <future>
#include <mutex>

#include "base/memory.hpp"
#include "base/open_file_limit.hpp"
#include "base/serving_process.hpp"
#include "net/connection_budget.hpp"
#include "net/socket.hpp"
#include "net/tls_context.hpp"
#include "server/listener.hpp"
#include "server/route_dispatcher.hpp"

namespace lupre::server {

namespace {

// Low enough that CPU-heavy handlers yield to the I/O threads and the other handlers.
constexpr int heavyNiceness = 10;

// Handlers of changes wait for the disk, each on one of these threads, and the changes that
// wait together share one write: enough for 64 clients that change at once.
constexpr unsigned changingPoolSize = 64;

// Before the threads: the allocator's arenas are bounded by the I/O threads, which allocate on
// every request.
unsigned tunedCpuCount() {
  const unsigned cpus = base::usableCpuCount();
  base::tuneAllocator(cpus);
  return cpus;
}

}  // namespace

struct Server::State {
  State(const http::Router& router, ServerOptions options, protocol::Limits limits)
      : options(std::move(options)),
        limits(limits),
        cpus(tunedCpuCount()),
        io(cpus),
        heavy(cpus, heavyNiceness),
        waiting(waitingPoolSize(), 0),
        changing(changingPoolSize, 0),
        dispatcher(router, waiting, changing, heavy),
        acceptor(io.loop(0)) {}

  void fail(base::Error error) {
    std::call_once(failedOnce, [&] { failure.set_value(std::move(error)); });
  }

  ServerOptions options;
  // Before the loops, so that it outlives every connection, which bounds itself by it.
  const protocol::Limits limits;
  unsigned cpus;
  // Before the loops, so that it outlives every connection, which holds a place in it; made
  // once the process has raised its open-file limit, from which its total follows.
  std::optional<net::ConnectionBudget> budget;
  // Before the loops, so that it outlives them: a connection's TLS state lives in its loop's
  // context, and a loop's queued handlers may hold connections until the loop is destroyed.
  std::optional<net::TlsContexts> tls;
  // Before the pools, so that it outlives them: jobs still queued there hold connections whose
  // sockets belong to these loops.
  IoThreads io;
  WorkerPool heavy;
  WorkerPool waiting;
  WorkerPool changing;
  RouteDispatcher dispatcher;
  boost::asio::ip::tcp::acceptor acceptor;
  std::optional<Listener> listener;
  std::promise<base::Error> failure;
  std::once_flag failedOnce;
  bool running = false;
};

Server::Server(const http::Router& router, ServerOptions options, protocol::Limits limits)
    : state_(std::make_unique<State>(router, std::move(options), limits)) {}

Server::~Server() {
  stop();
}

base::Status Server::listen() {
  base::prepareServingProcess();
  // The I/O loops and the three pools each have a loop of their own.
  const std::size_t loops = state_->io.size() + 3;
  state_->budget.emplace(state_->limits.connectionTotal(base::openFileLimit(), loops),
                         state_->limits.maxConnectionsPerClient, state_->limits.fairConnectionShare,
                         state_->limits.maxRequestMemory, state_->limits.maxStalledAnswerMemory);
  // Each loop's poller is made now, while descriptors are free: made on the loop's first
  // connection, it could find them all taken, and Asio would throw.
  for (std::size_t loop = 0; loop < state_->io.size(); ++loop) {
    const net::Socket unused(state_->io.loop(loop));
  }
  if (base::Status bound = bindListener(state_->acceptor, state_->options.port); !bound.ok()) {
    return std::move(bound).error();
  }
  if (state_->options.tls) {
    auto made = net::TlsContexts::load(state_->options.certificateFile,
                                       state_->options.privateKeyFile, state_->io.size());
    if (!made.ok()) {
      return std::move(made).error();
    }
    state_->tls.emplace(std::move(made).value());
  }
  state_->listener.emplace(
      state_->acceptor, state_->io, state_->dispatcher, state_->limits,
      state_->tls ? &*state_->tls : nullptr, state_->options.trustedProxies, *state_->budget,
      [state = state_.get()](base::Error error) { state->fail(std::move(error)); });
  return {};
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
  state_->io.start();
  state_->listener->start();
}

base::Error Server::serve() {
  std::future<base::Error> failed = state_->failure.get_future();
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

}  // namespace lupre::server
