/*
 * A minimal MQTT server over raw TCP that parses just enough of each packet to answer CONNECT,
 * SUBSCRIBE, UNSUBSCRIBE and PINGREQ, and to track which topics each connection holds. start opens
 * a loopback listener whose acceptor thread gives every accepted socket an id and a serving
 * thread. serve loops reading fixed headers and bodies, and record updates the per-connection
 * topic set under mu_. The subscribe mode and answer delay are read atomically on each packet.
 * stop sets stopping_, which the 50 ms polls in read_exact notice, then joins the acceptor and
 * every serving thread.
 */
#include "mqtt_stand_in.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "raw_listener.h"

namespace kqfake {

namespace {

// Reads exactly `n` bytes; false on end of stream, error or `stopping`.
bool read_exact(int fd, uint8_t* buf, size_t n, const std::atomic<bool>& stopping) {
  size_t got = 0;
  while (got < n) {
    if (stopping.load()) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, 50);
    if (r < 0) return false;
    // A timeout goes round again to re-check stopping_, so a blocked reader notices stop within
    // about 50 ms.
    if (r == 0) continue;
    ssize_t k = recv(fd, buf + got, n - got, 0);
    if (k <= 0) return false;
    got += static_cast<size_t>(k);
  }
  return true;
}

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
    ssize_t k = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (k <= 0) return false;
    sent += static_cast<size_t>(k);
  }
  return true;
}

// The variable-length "remaining length" of the fixed header.
bool read_remaining_length(int fd, size_t& length, const std::atomic<bool>& stopping) {
  length = 0;
  // The length takes up to four bytes, seven bits each, with the high bit meaning more follow; for
  // example, 0xC1 0x02 gives 0x41 + (2 << 7) = 321. A fourth byte that still has its high bit set
  // fails.
  for (int shift = 0; shift < 28; shift += 7) {
    uint8_t b;
    if (!read_exact(fd, &b, 1, stopping)) return false;
    length |= static_cast<size_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

MqttStandIn::MqttStandIn() = default;

MqttStandIn::~MqttStandIn() { stop(); }

bool MqttStandIn::start() {
  fd_ = listen_on_loopback(0, port_);
  if (fd_ < 0) return false;
  stopping_.store(false);
  acceptor_ = std::thread([this] {
    accept_until(fd_, stopping_, [this](int c) {
      std::lock_guard<std::mutex> lock(mu_);
      const int id = next_id_++;
      // The connection is registered under mu_ before its thread starts; connections returns
      // next_id_, which counts every accepted connection, closed ones included.
      open_[id].fd = c;
      servers_.emplace_back([this, c, id] { serve(c, id); });
    });
  });
  return true;
}

void MqttStandIn::record(int id, const std::vector<uint8_t>& body, bool subscribe, bool granted) {
  std::lock_guard<std::mutex> lock(mu_);
  Connection& c = open_[id];
  // Both payloads start after the two-byte packet id. Each topic is a two-byte big-endian length
  // and its bytes, followed in SUBSCRIBE by one QoS byte. A length that runs past the body ends
  // the scan.
  for (size_t i = 2; i + 2 <= body.size();) {
    const size_t n = (static_cast<size_t>(body[i]) << 8) | body[i + 1];
    if (i + 2 + n > body.size()) break;
    const std::string topic(reinterpret_cast<const char*>(body.data()) + i + 2, n);
    i += 2 + n + (subscribe ? 1 : 0);
    if (!subscribe) {
      c.held.erase(topic);
    } else if (granted && !c.held.insert(topic).second) {
      repeated_.fetch_add(1);
    }
  }
}

std::set<std::string> MqttStandIn::held_by_newest_connection() const {
  std::lock_guard<std::mutex> lock(mu_);
  // open_ is ordered by id, so rbegin is the most recent connection still open.
  return open_.empty() ? std::set<std::string>() : open_.rbegin()->second.held;
}

int MqttStandIn::connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return next_id_;
}

void MqttStandIn::serve(int fd, int id) {
  for (;;) {
    uint8_t type;
    size_t length;
    if (!read_exact(fd, &type, 1, stopping_) || !read_remaining_length(fd, length, stopping_)) break;
    std::vector<uint8_t> body(length);
    if (length > 0 && !read_exact(fd, body.data(), length, stopping_)) break;
    std::vector<uint8_t> reply;
    switch (type >> 4) {
      case 1:  // CONNECT: accepted, no session present
        reply = {0x20, 0x02, 0x00, 0x00};
        break;
      case 8: {  // SUBSCRIBE: packet id, then (length, topic, QoS) per topic
        subscribes_.fetch_add(1);
        const Subscribe mode = mode_.load();
        // In Ignore mode no SUBACK is sent at all, and neither is one for a body too short to hold
        // a packet id.
        if (mode == Subscribe::Ignore || body.size() < 2) break;
        // Only Grant adds topics; in any other mode record changes nothing for a subscribe.
        record(id, body, true, mode == Subscribe::Grant);
        std::vector<uint8_t> codes;
        for (size_t i = 2; i + 2 <= body.size();) {
          const size_t n = (static_cast<size_t>(body[i]) << 8) | body[i + 1];
          i += 2 + n + 1;
          // Return code 0x00 grants QoS 0 for the topic; 0x80 refuses it.
          codes.push_back(mode == Subscribe::Grant ? 0x00 : 0x80);
        }
        // With two granted topics the reply is 0x90 0x04, the packet id, then 0x00 0x00.
        reply = {0x90, static_cast<uint8_t>(2 + codes.size()), body[0], body[1]};
        reply.insert(reply.end(), codes.begin(), codes.end());
        break;
      }
      case 10:  // UNSUBSCRIBE
        record(id, body, false, false);
        if (body.size() >= 2) reply = {0xb0, 0x02, body[0], body[1]};
        break;
      case 12:  // PINGREQ
        reply = {0xd0, 0x00};
        break;
      default:  // DISCONNECT and anything else: nothing to answer
        break;
    }
    const int kind = type >> 4;
    // The delay applies to subscribe and unsubscribe answers alike, even when no answer is sent.
    if ((kind == 8 || kind == 10) && answer_delay_ms_.load() > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(answer_delay_ms_.load()));
    // Kind 14 is DISCONNECT: the loop ends without a reply, as it does when a write fails.
    if (kind == 14 || (!reply.empty() && !write_all(fd, reply))) break;
  }
  // Erasing under mu_ keeps held_by_newest_connection from reading this connection after it ends.
  std::lock_guard<std::mutex> lock(mu_);
  open_.erase(id);
  close(fd);
}

void MqttStandIn::drop_connections() {
  // The acceptor keeps running, so clients can connect again afterwards.
  std::lock_guard<std::mutex> lock(mu_);
  // The serving threads see the end of their streams and close the sockets.
  for (const auto& [id, c] : open_) shutdown(c.fd, SHUT_RDWR);
}

void MqttStandIn::stop() {
  if (fd_ < 0) return;
  stopping_.store(true);
  // The acceptor ends before fd_ is closed and before servers_ is taken, so no serving thread is
  // added after the swap and missed by the joins.
  if (acceptor_.joinable()) acceptor_.join();
  close(fd_);
  fd_ = -1;
  std::vector<std::thread> servers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    servers.swap(servers_);
  }
  for (auto& t : servers) t.join();
}

}  // namespace kqfake
