// The live benchmark's publisher, run as a process of its own so that its
// work never shares the subscriber's CPU time or allocator: an MQTT 3.1.1
// client over a plain TCP socket (CONNECT, then QoS 0 PUBLISH packets) that
// sends `count` generated ticks on one topic, either as fast as the broker
// takes them (rate 0: packets are batched into large writes and TCP's back
// pressure sets the pace) or paced at `rate` per second, one packet per
// write with TCP_NODELAY. Each tick carries its send time (wall clock) in
// created_at and its sequence number, base + index, in cum_position.
//
//   bench_tick_publisher PORT TOPIC COUNT RATE BASE LEVELS
//
// Prints "sent N SECONDS" on success; exit code 1 on any failure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "data.pb.h"

namespace {

int64_t wall_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void put_length(std::string& out, size_t n) {
  do {
    uint8_t b = n % 128;
    n /= 128;
    if (n > 0) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (n > 0);
}

void put_text(std::string& out, const std::string& s) {
  out.push_back(static_cast<char>(s.size() >> 8));
  out.push_back(static_cast<char>(s.size() & 0xff));
  out += s;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool read_all(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// A tick like the platform's: five quote levels, short order queues on the
// first level.
data::api::Tick sample_tick(int levels) {
  data::api::Tick t;
  t.set_symbol("SHSE.600000");
  t.set_open(10.5f);
  t.set_high(11.f);
  t.set_low(10.f);
  t.set_price(10.75f);
  for (int i = 0; i < levels; ++i) {
    data::api::Quote* q = t.add_quotes();
    q->set_bid_p(10.74f - 0.01f * i);
    q->set_bid_v(100 * (i + 1));
    q->set_ask_p(10.76f + 0.01f * i);
    q->set_ask_v(200 * (i + 1));
    if (i == 0) {
      q->mutable_bid_q()->set_total_orders(3);
      q->mutable_ask_q()->set_total_orders(2);
      for (int k = 0; k < 3; ++k) q->mutable_bid_q()->add_queue_volumes(100 * (k + 1));
      for (int k = 0; k < 2; ++k) q->mutable_ask_q()->add_queue_volumes(200 * (k + 1));
    }
  }
  t.set_cum_volume(1000000);
  t.set_cum_amount(1.0e7);
  t.set_last_volume(100);
  t.set_last_amount(1075.0);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s PORT TOPIC COUNT RATE BASE LEVELS\n", argv[0]);
    return 1;
  }
  const int port = std::atoi(argv[1]);
  const std::string topic = argv[2];
  const int64_t count = std::atoll(argv[3]);
  const double rate = std::atof(argv[4]);
  const int64_t base = std::atoll(argv[5]);
  const int levels = std::atoi(argv[6]);

  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
  int one = 1;
  if (rate > 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  std::string body;
  put_text(body, "MQTT");
  body.push_back(4);     // protocol level 3.1.1
  body.push_back(0x02);  // clean session
  body.push_back(0);
  body.push_back(60);  // keep-alive seconds
  put_text(body, "bench-pub-" + std::to_string(::getpid()));
  std::string connect_packet(1, '\x10');
  put_length(connect_packet, body.size());
  connect_packet += body;
  char connack[4];
  if (!write_all(fd, connect_packet.data(), connect_packet.size()) || !read_all(fd, connack, 4) ||
      connack[0] != 0x20 || connack[3] != 0)
    return 1;

  data::api::Tick tick = sample_tick(levels);
  std::string payload;
  std::string out;
  constexpr size_t kFloodBatch = 64 * 1024;
  auto append_packet = [&](int64_t i) {
    const int64_t now = wall_ns();
    tick.mutable_created_at()->set_seconds(now / 1000000000LL);
    tick.mutable_created_at()->set_nanos(static_cast<int32_t>(now % 1000000000LL));
    tick.set_cum_position(base + i);
    tick.SerializeToString(&payload);
    out.push_back('\x30');  // PUBLISH, QoS 0
    put_length(out, 2 + topic.size() + payload.size());
    put_text(out, topic);
    out += payload;
  };

  const auto t0 = std::chrono::steady_clock::now();
  int64_t i = 0;
  if (rate <= 0) {
    while (i < count) {
      out.clear();
      while (i < count && out.size() < kFloodBatch) append_packet(i++);
      if (!write_all(fd, out.data(), out.size())) return 1;
    }
  } else {
    while (i < count) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const int64_t due = std::min<int64_t>(count, static_cast<int64_t>(elapsed * rate) + 1);
      for (; i < due; ++i) {
        out.clear();
        append_packet(i);
        if (!write_all(fd, out.data(), out.size())) return 1;
      }
      // Short sleeps: ticks go out close to their due time.
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const char disconnect[2] = {'\xe0', 0};
  write_all(fd, disconnect, 2);
  ::shutdown(fd, SHUT_WR);
  char drain[64];
  while (::recv(fd, drain, sizeof drain, 0) > 0) {
  }
  ::close(fd);
  std::printf("sent %lld %.6f\n", static_cast<long long>(count), seconds);
  return 0;
}
