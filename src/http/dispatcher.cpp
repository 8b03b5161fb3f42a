#include "http/dispatcher.hpp"

#include <boost/asio/post.hpp>
#include <ctime>
#include <exception>
#include <optional>

#include "base/log.hpp"
#include "base/would_block.hpp"
#include "http/answers.hpp"
#include "http/http_date.hpp"
#include "http/sniff.hpp"

namespace http {

namespace {

// Runs the handler and completes its answer. When it met a busy lock on a thread that may not
// wait, nothing has been answered yet, and the result says what kind of wait it needs and what
// the run carries over to the next.
std::optional<WouldBlock> runHandler(const Route& route, const Request& request,
                                     Response& response) {
  try {
    route.handler(response, request);
  } catch (const WouldBlock& blocked) {
    response.clear();
    return blocked;
  } catch (const std::exception& failure) {
    logLine("http: panic serving " + request.remoteAddr + ": " + failure.what());
    response.clear();
    error(response, "500 Internal Server Error", 500);
  }
  completeResponse(response);
  return std::nullopt;
}

// The Date of the answers, made once a second per thread rather than once per answer.
const std::string& currentHttpDate() {
  thread_local std::time_t madeFor = -1;
  thread_local std::string date;
  const std::time_t now = std::time(nullptr);
  if (now != madeFor) {
    date = formatHttpDate(now);
    madeFor = now;
  }
  return date;
}

}  // namespace

bool statusAllowsBody(int status) {
  return status >= 200 && status != 204 && status != 304;
}

void completeResponse(Response& response) {
  response.headers.remove("Content-Length");
  if (!statusAllowsBody(response.status)) {
    response.body.clear();
  } else if (!response.body.empty() && !response.headers.has("Content-Type")) {
    response.headers.set("Content-Type",
                         std::string(detectContentType(response.body.leadingText(sniffLength))));
  }
  if (!response.headers.has("Date")) {
    response.headers.set("Date", currentHttpDate());
  }
}

void Dispatcher::dispatch(std::shared_ptr<const Request> request,
                          std::shared_ptr<Response> response,
                          boost::asio::any_io_executor connection, Done done) const {
  // "OPTIONS *" asks about the server itself, not about a path: an empty 200, no route.
  const bool aboutServer = request->method == "OPTIONS" && request->target == "*";
  const Route* route = aboutServer ? nullptr : router_.route(*request, *response);
  if (route == nullptr) {
    completeResponse(*response);
    done();
    return;
  }
  WorkerPool* pool = route->pace == Pace::changes ? &changing_ : &waiting_;
  std::shared_ptr<void> carried;
  if (route->pace == Pace::quick) {
    std::optional<WouldBlock> blocked = runHandler(*route, *request, *response);
    if (!blocked) {
      done();
      return;
    }
    carried = blocked->carried();
    // It starts over where it may wait: a change on threads of its own, work on the heavy pool.
    switch (blocked->kind()) {
      case WouldBlock::Kind::read:
        pool = &waiting_;
        break;
      case WouldBlock::Kind::change:
        pool = &changing_;
        break;
      case WouldBlock::Kind::heavy:
        pool = &heavy_;
        break;
    }
  }
  boost::asio::post(
      pool->context(), [route, request = std::move(request), response = std::move(response),
                        connection = std::move(connection), done = std::move(done),
                        carried = std::move(carried)]() mutable {
        {
          const CarriedOver over(std::move(carried));
          runHandler(*route, *request, *response);  // a worker may wait: this one always answers
        }
        // The objects go with this job, before the connection hears that they are free again.
        request.reset();
        response.reset();
        boost::asio::post(connection, std::move(done));
      });
}

}  // namespace http
