#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace lupre::protocol {

// Every bound of a connection, in one record: the server makes it once, hands it to each
// connection, and the connection to its protocol. What a client may make the service hold is
// read off here; a new bound (a cap on connections, a time limit) becomes one more field.
struct Limits {
  // The request header, request line included (HTTP/2: the header list, each field counted
  // with 32 bytes more, as HTTP/2 counts it); beyond it the answer is 431. 1 MiB is what
  // clients of web servers have long been allowed, so scripts with large cookies still work.
  std::size_t maxHeaderSize = 1 << 20;
  // The request body that is kept, exactly that many bytes included; a longer one is not held
  // at all: the request arrives with `bodyTooLarge` and an empty body, and the form reader
  // refuses it (10,485,760 bytes, the form's own bound).
  std::size_t maxBodySize = 10'485'760;
  // A chunk line of a chunked body (size and extensions). Clients send a few hex digits;
  // without a bound, a line that never ends would be buffered without end. Trailers are
  // bounded by maxHeaderSize.
  std::size_t maxChunkLineSize = 4096;

  // The most one HTTP/1.x read brings; the read buffer starts smaller and grows to it, so a
  // large upload needs few reads and a small request little memory.
  std::size_t http1ReadSize = 64 * 1024;
  // A read buffer grown past this for one request (a large header, say) is given back after
  // it, so that a kept-alive connection does not hold what one request needed.
  std::size_t keptBufferSize = 16 * 1024;
  // A request this large (header and body) is reported as freed memory once it is done.
  std::size_t largeRequest = 64 * 1024;
  // How much of an answer's file stretch one HTTP/1.x write takes from the disk: a few TLS
  // records' worth, so that a large file is never held whole.
  std::size_t fileChunkSize = 32 * 1024;
  // What a closing HTTP/1.x connection still reads and drops so that the client sees the
  // answer rather than a reset (a client still sending when it was refused), and for how long.
  std::size_t maxLingerBytes = 1 << 20;
  std::chrono::milliseconds lingerTime{1000};

  // The most streams an HTTP/2 client may have open at once, and so the most handlers one
  // connection may have running.
  std::uint32_t http2MaxConcurrentStreams = 250;
  // HTTP/2's receive windows: what a client may send before the service reads it, per stream
  // and for the whole connection. 1 MiB a stream lets an upload run at loopback speed.
  std::int32_t http2StreamWindow = 1 << 20;
  std::int32_t http2ConnectionWindow = 16 << 20;
  // What one HTTP/2 read brings. Every HTTP/2 connection holds this much while it waits, idle
  // ones too (its buffer is part of it, hence fixed when compiled); a TLS record larger than
  // this stays with OpenSSL for the next read.
  static constexpr std::size_t http2ReadSize = 4 * 1024;
  // The HTTP/2 frames that one write takes: nghttp2 is paused once this much is queued, so
  // that no more frames pile up unsent behind a slow client.
  std::size_t http2WriteSize = 64 * 1024;
  // What the answers of one connection's stalled streams (those whose client keeps their window
  // shut, or that wait behind a write the client does not read) may hold in memory together:
  // their texts, request and bookkeeping; a stalled stream holds no open file. Over it the oldest
  // are reset (ENHANCE_YOUR_CALM), the newest always kept, so that one answer of any size may wait,
  // as it would on HTTP/1.1; beyond `keptStalledAnswerBytes` they take their room from what all
  // connections share (`maxStalledAnswerMemory`). 1 MiB holds 250 stalled small answers, or a
  // few pages of a large registry.
  std::size_t http2StalledAnswerBytes = 1 << 20;
  // What the stalled answers of all connections may hold together beyond
  // `keptStalledAnswerBytes` each: over it, a connection resets its own oldest stalled streams
  // (its newest always waits). The bound per connection alone would let 4,096 connections hold
  // 4 GiB of them, 250 login pages each, with no login; 64 MiB is far more than the answers of
  // clients that behave wait for together.
  std::size_t maxStalledAnswerMemory = std::size_t{64} << 20;
  // What one connection's stalled answers hold without a share of it: a few pages.
  std::size_t keptStalledAnswerBytes = 16 * 1024;
  // How many answers of one HTTP/2 connection hold their file open at once, whatever the
  // client reads (it may open 250 streams and stop reading the socket): the others let their
  // file go and open it again, checked to be the same file, when their turn to send comes. One,
  // the descriptor the connection budget keeps for each connection (`filesPerConnection`); at
  // least one.
  std::size_t http2OpenFileAnswers = 1;
  // How many of the streams that the service reset are remembered: a client's frames sent
  // before the reset reached it concern the last few hundred at most, no more than are open.
  std::size_t http2RememberedResets() const { return std::size_t{2} * http2MaxConcurrentStreams; }

  // Once this much memory freed by connections has come together, the allocator is asked to
  // give free pages back to the system, this long afterwards: a burst thus costs at most one
  // such call a second, and memory is back soon after the burst ends.
  std::size_t memoryReturnThreshold = 1 << 20;
  std::chrono::milliseconds memoryReturnDelay{1000};

  // The budget of connections. No time-out ends a connection; these act only on a client that
  // holds too many, or when the service runs out of room (then connections without a request
  // in progress of the client that holds the most are closed for the next one).
  //
  // The most connections held at once, whatever the open-file limit allows. Idle ones hold 2.2 KB
  // each of the service's memory over plain HTTP, 17 KB over TLS and 42 KB over HTTP/2 (measured;
  // OpenSSL's and nghttp2's own state is most of it), besides the kernel's sockets: 4,096 of them
  // hold at most 172 MB, which a box with 1 GB can spare, and are far more than a home or office
  // network opens.
  std::size_t maxConnections = 4'096;
  // The most connections one client (an IPv4 address, an IPv6 /64) holds; a connection beyond
  // it is closed at once, without an answer, so that its cost stays with the client that asks
  // for too much and nothing is cut that another client is using. Browsers open six per site
  // and scripts a few: 256 leaves room for a whole household behind one address, and for a
  // burst of logins as the lock-out expects them, and keeps one client to 6.25% of the total.
  std::size_t maxConnectionsPerClient = 256;
  // The connections of one client that are safe from the others: when room is made, it is made
  // at the cost of the client that holds the most, and a client holding at most this many loses
  // none while another holds more. A browser opens six per site; eight leave room for a second
  // tab or a script beside it.
  std::size_t fairConnectionShare = 8;
  // What requests in progress may hold together beyond what each connection keeps without
  // asking: an HTTP/1.x read buffer beyond `keptBufferSize`, and a request's fields and body
  // beyond `keptRequestBytes` (HTTP/2: the header lists and bodies of all a connection's
  // streams together, until each stream ends). Without it, half-sent heads of the largest size
  // would hold 4 GiB, and bodies that never end far more: one client's share 256 MiB of heads,
  // 2.5 GiB of bodies over HTTP/1.x and 250 times that over HTTP/2. A request that would
  // grow past it is refused (431 for a head, 413 for a body) rather than closing what other
  // clients hold: nothing already held is cut, and no lock is needed to find what to close.
  // 64 MiB lets about 32 heads of the full 1 MiB grow at once (a buffer doubles as it grows),
  // or six bodies of the largest size, far more than clients that behave send together: a
  // large cookie is a few KiB, this service's forms a few hundred bytes.
  std::size_t maxRequestMemory = std::size_t{64} << 20;
  // What one connection's requests in progress hold of their own (fields and body; HTTP/2: of
  // all its streams) without a share of `maxRequestMemory`: a browser's few requests at a time
  // with their cookies, a login or an add, are never refused for want of it.
  std::size_t keptRequestBytes = 8 * 1024;
  // Descriptors kept back from the open-file limit for what the service opens itself: the
  // listener, the machine file and its copy, the wake sockets, the console, the spare
  // descriptor of the accept loop, and the loops' own (`reservedFilesPerThread` each: the poller,
  // its wake-up and its timer).
  std::size_t reservedFiles = 64;
  std::size_t reservedFilesPerThread = 3;
  // Descriptors kept for each connection besides its socket: the static file it is sending.
  std::size_t filesPerConnection = 1;

  // The connections to hold with `openFiles` descriptors and `threads` event loops: what the
  // reserve leaves, shared between each connection's socket and its files; at least one.
  std::size_t connectionTotal(std::size_t openFiles, std::size_t threads) const {
    const std::size_t reserve = reservedFiles + reservedFilesPerThread * threads;
    const std::size_t room = openFiles > reserve ? openFiles - reserve : 0;
    return std::clamp<std::size_t>(room / (1 + filesPerConnection), 1, maxConnections);
  }
};

}  // namespace lupre::protocol
