#include "server/route_dispatcher.hpp"

#include <boost/asio/post.hpp>
#include <exception>
#include <string>
#include <utility>

#include "base/limited_log.hpp"
#include "base/log.hpp"
#include "http/answers.hpp"
#include "http/complete_response.hpp"

namespace lupre::server {

namespace {

// A handler that failed is a fault of the service: logged, and answered 500 rather than with
// whatever half an answer it left.
void answerFault(http::Response& response, const http::Request& request, const std::string& why) {
  // A fault that a request without a login meets may be met as often as a client asks.
  static base::LimitedLog faults;
  faults.write("http: panic serving " + request.remoteAddr + ": " + why);
  response.clear();
  http::error(response, "500 Internal Server Error", 500);
}

http::Outcome runHandler(const http::Handler& handler, const http::Request& request,
                         http::Response& response) {
  try {
    return handler(response, request);
  } catch (const std::exception& failure) {
    answerFault(response, request, failure.what());
    return http::answered;
  }
}

// Whether `outcome` moves the request on. A handler that asked to move after writing was
// refused at the move, its continuation dropped there: a fault, answered here.
bool movesOn(const http::Outcome& outcome, http::Response& response, const http::Request& request) {
  if (outcome.movedAfterWriting()) {
    answerFault(response, request, "the handler wrote its answer and then asked to move");
    return false;
  }
  return outcome.moves();
}

// The continuation of a move, answering in a fresh response made for it: nothing the first
// part did to the response is there to be undone.
void runMoved(http::Continuation rest, const http::Request& request, http::Response& response) {
  response.clear();
  try {
    rest(response, request);
  } catch (const std::exception& failure) {
    answerFault(response, request, failure.what());
  }
}

// What a worker's job needs of the request's connection.
struct Job {
  std::shared_ptr<const http::Request> request;
  std::shared_ptr<http::Response> response;
  boost::asio::any_io_executor connection;
  wire::Dispatcher::Done done;
};

// Runs `work` on `pool`, completes the answer and tells the connection.
template <typename Work>
void finishOn(WorkerPool& pool, Job job, Work work) {
  boost::asio::post(pool.context(), [job = std::move(job), work = std::move(work)]() mutable {
    {  // what the work holds (a login's guess) goes with it, here
      Work running = std::move(work);
      running(*job.request, *job.response);
    }
    http::completeResponse(*job.response);
    // The objects go with this job, before the connection hears that they are free again.
    job.request.reset();
    job.response.reset();
    boost::asio::post(job.connection, std::move(job.done));
  });
}

}  // namespace

WorkerPool& RouteDispatcher::poolFor(http::Pace pace) const {
  switch (pace) {
    case http::Pace::changes:
      return changing_;
    case http::Pace::heavy:
      return heavy_;
    case http::Pace::quick:  // a move always leaves the I/O thread
    case http::Pace::waits:
      break;
  }
  return waiting_;
}

void RouteDispatcher::dispatch(std::shared_ptr<const http::Request> request,
                               std::shared_ptr<http::Response> response,
                               boost::asio::any_io_executor connection, Done done) const {
  // "OPTIONS *" asks about the server itself, not about a path: an empty 200, no route.
  const bool aboutServer = request->method == "OPTIONS" && request->target == "*";
  const http::Route* route = aboutServer ? nullptr : router_.route(*request, *response);
  if (route == nullptr) {
    http::completeResponse(*response);
    done();
    return;
  }
  if (route->pace != http::Pace::quick) {
    finishOn(poolFor(route->pace),
             {std::move(request), std::move(response), std::move(connection), std::move(done)},
             [route](const http::Request& asked, http::Response& answer) {
               http::Outcome outcome = runHandler(route->handler, asked, answer);
               if (movesOn(outcome, answer, asked)) {
                 // A worker may wait: the rest runs here.
                 runMoved(outcome.takeRest(), asked, answer);
               }
             });
    return;
  }
  http::Outcome outcome = runHandler(route->handler, *request, *response);
  if (movesOn(outcome, *response, *request)) {
    finishOn(
        poolFor(outcome.pace()),
        {std::move(request), std::move(response), std::move(connection), std::move(done)},
        [rest = outcome.takeRest()](const http::Request& asked, http::Response& answer) mutable {
          runMoved(std::move(rest), asked, answer);
        });
    return;
  }
  http::completeResponse(*response);
  done();
}

}  // namespace lupre::server
