// A connected stream socket read and written synchronously under a deadline, in the shape of
// Beast's SyncReadStream and SyncWriteStream (so http::read and http::write work on it).
// Every read and write waits at most until the deadline (then fails with
// beast::error::timeout) and ends at once with asio::error::operation_aborted when the wake
// descriptor becomes readable: the server's stop signal wakes every connection that way.
// The end of the peer's data is asio::error::eof.
//
// Owns its socket. Not thread-safe: one thread uses a stream (the connection's).
#pragma once

#include <sys/uio.h>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstddef>

#include "core/unique_fd.h"

namespace activation {

class SocketStream {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes `socket` (made non-blocking here). `wakeFd` is not owned; -1 for none.
  SocketStream(UniqueFd socket, int wakeFd);

  int fd() const { return socket_.get(); }

  // The deadline of every later read and write, until changed. Initially none.
  void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  void clearDeadline() { deadline_ = Clock::time_point::max(); }

  // Waits until something can be read (data or the peer's end) without consuming it, at
  // most until `deadline`. False with `ec` set on timeout, wake or socket error.
  bool waitReadable(Clock::time_point deadline, boost::system::error_code& ec);

  // Ends the sending direction: the peer reads the end of the data after what was written.
  void shutdownWrite();

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::mutable_buffer buffer(*it);
      if (buffer.size() > 0) return readSome(buffer.data(), buffer.size(), ec);
    }
    ec = {};
    return 0;
  }
  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers) {
    boost::system::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
    iovec pieces[kMaxPieces];
    size_t count = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && count < kMaxPieces; ++it) {
      boost::asio::const_buffer buffer(*it);
      if (buffer.size() == 0) continue;
      pieces[count++] = iovec{const_cast<void*>(buffer.data()), buffer.size()};
    }
    if (count == 0) {
      ec = {};
      return 0;
    }
    return writeSome(pieces, count, ec);
  }
  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& buffers) {
    boost::system::error_code ec;
    size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  static constexpr size_t kMaxPieces = 16;

  size_t readSome(void* data, size_t size, boost::system::error_code& ec);
  size_t writeSome(const iovec* pieces, size_t count, boost::system::error_code& ec);
  // Waits for `events` on the socket until `deadline`; false with `ec` set otherwise.
  bool wait(short events, Clock::time_point deadline, boost::system::error_code& ec);

  UniqueFd socket_;
  int wakeFd_;
  Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace activation
