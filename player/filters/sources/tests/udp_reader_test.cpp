// The UDP reader: names, the moving window of received blocks, a transport
// stream sent over 127.0.0.1 at its own rate (as a streaming server sends
// it) served byte for byte and split by our MPEG splitter, reads beyond the
// received data, a burst as fast as the socket takes, and a sender of
// random datagrams.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "mpeg_splitter.h"
#include "com_env.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "udp_reader.h"

namespace {

struct UdpReaderTest : dshowtest::ComTest {};

const GUID kProgram = {0xe06d8022, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};

struct Winsock {
  Winsock() { WSAStartup(MAKEWORD(2, 2), &data); }
  ~Winsock() { WSACleanup(); }
  WSADATA data;
};

// Sends datagrams to 127.0.0.1 (or a multicast group) on a port.
class Sender {
 public:
  explicit Sender(uint16_t port, const char* to = "127.0.0.1") {
    s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    address_.sin_family = AF_INET;
    address_.sin_port = htons(port);
    address_.sin_addr.s_addr = inet_addr(to);
  }
  ~Sender() { closesocket(s_); }
  bool Send(const BYTE* data, size_t size) {
    return sendto(s_, reinterpret_cast<const char*>(data), int(size), 0, reinterpret_cast<sockaddr*>(&address_),
                  sizeof(address_)) == int(size);
  }
  // Bytes [from, to) in datagrams of seven transport packets, each sent
  // when the stream's clock reaches its first byte (`bytesPerSecond` from
  // the first), late ones at once: how a streaming server or `ffmpeg -re`
  // sends a transport stream.
  void SendAtRate(const std::vector<BYTE>& bytes, size_t from, size_t to, double bytesPerSecond) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (size_t at = from; at < to; at += kDatagram) {
      const double due = double(at - from) / bytesPerSecond;
      for (;;) {
        QueryPerformanceCounter(&now);
        const double early = due - double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
        if (early <= 0) break;
        Sleep(early > 0.002 ? 1 : 0);
      }
      Send(bytes.data() + at, std::min(kDatagram, to - at));
    }
  }
  // Every datagram as fast as the socket takes it.
  void SendBurst(const std::vector<BYTE>& bytes) {
    for (size_t at = 0; at < bytes.size(); at += kDatagram)
      Send(bytes.data() + at, std::min(kDatagram, bytes.size() - at));
  }
  static constexpr size_t kDatagram = 7 * 188;
  SOCKET s_;
  sockaddr_in address_ = {};
};

// A transport stream's rate in bytes a second from its program clock: the
// bytes between the first and the last PCR of the PCR's stream over the
// time between them (27 MHz).
double StreamRate(const std::vector<BYTE>& ts) {
  int pid = -1;
  size_t firstAt = 0, lastAt = 0;
  int64_t first = 0, last = 0;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const BYTE* p = ts.data() + at;
    const int packetPid = (p[1] & 0x1F) << 8 | p[2];
    if (p[0] != 0x47 || !(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10) || (pid >= 0 && packetPid != pid)) continue;
    const int64_t base = int64_t(p[6]) << 25 | int64_t(p[7]) << 17 | int64_t(p[8]) << 9 | int64_t(p[9]) << 1 | p[10] >> 7;
    const int64_t pcr = base * 300 + ((p[10] & 1) << 8 | p[11]);
    if (pid < 0) {
      pid = packetPid;
      firstAt = at;
      first = pcr;
    }
    lastAt = at;
    last = pcr;
  }
  return last > first ? double(lastAt - firstAt) * 27e6 / double(last - first) : 0;
}

uint16_t NextPort() {
  static uint16_t port = uint16_t(20000 + GetCurrentProcessId() % 20000);
  return port++;
}

std::wstring Name(const char* host, uint16_t port, const wchar_t* rest = L"") {
  wchar_t text[200];
  swprintf(text, 200, L"udp://%hs:%u%ls", host, unsigned(port), rest);
  return text;
}

CUDPReader* MakeReader() {
  HRESULT hr = E_FAIL;
  auto* r = new CUDPReader(nullptr, &hr);
  r->AddRef();
  EXPECT_EQ(hr, S_OK);
  r->UdpStream().SetLoadWait(0);
  return r;
}

IAsyncReader* Pin(CUDPReader* r) { return static_cast<CAsyncOutputPin*>(r->GetPin(0)); }

// Waits (bounded) until the stream holds at least `length` bytes; what it
// holds then.
LONGLONG WaitForLength(CUDPReader* r, LONGLONG length) {
  LONGLONG available = 0;
  for (int i = 0; i < 500 && available < length; ++i) {
    LONGLONG total = -1;
    if (i) Sleep(10);
    Pin(r)->Length(&total, &available);
    EXPECT_EQ(total, 0);  // live: no total
  }
  return available;
}

// What the stream holds once nothing more has arrived for a quarter of a
// second.
LONGLONG SettledLength(CUDPReader* r) {
  LONGLONG total = 0, available = 0;
  for (LONGLONG before = -1; available != before;) {
    before = available;
    Sleep(250);
    Pin(r)->Length(&total, &available);
  }
  return available;
}

TEST_F(UdpReaderTest, NamesAsTheReaderTakesThem) {
  Winsock ws;
  struct Case {
    std::wstring name;
    HRESULT hr;
    GUID subtype;
    bool joins;
  } cases[] = {
      {L"udp://239.1.1.1:" + std::to_wstring(NextPort()), S_OK, GUID_NULL, true},
      {L"udp://192.168.0.10:" + std::to_wstring(NextPort()), S_OK, GUID_NULL, false},
      {L"udp://239.1.1.1:" + std::to_wstring(NextPort()) + L"/{e06d8022-db46-11cf-b4d1-00805f6cbbea}", S_OK,
       kProgram, true},
      {L"udp://239.1.1.1:" + std::to_wstring(NextPort()) + L"/{not-a-guid}", S_OK, GUID_NULL, true},
      {L" udp : //127.0.0.1 : " + std::to_wstring(NextPort()) + L" ", S_OK, GUID_NULL, false},
      {L"udp://239.1.1.1:70000", E_FAIL, GUID_NULL, false},
      {L"udp://239.1.1.1", E_FAIL, GUID_NULL, false},
      {L"udp://239.1.1.1:12:34", E_FAIL, GUID_NULL, false},
      {L"udp://239.1.1.1:port", E_FAIL, GUID_NULL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    CUDPReader* r = MakeReader();
    CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source(static_cast<IBaseFilter*>(r));
    ASSERT_EQ(source->Load(c.name.c_str(), nullptr), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(r->UdpStream().Subtype(), c.subtype);
      EXPECT_EQ(r->UdpStream().JoinedGroup(), c.joins);
      EXPECT_EQ(r->OutputType()->majortype, MEDIATYPE_Stream);
      EXPECT_EQ(r->OutputType()->subtype, c.subtype);
      LPOLESTR name = nullptr;
      ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
      EXPECT_EQ(std::wstring(name), c.name);
      CoTaskMemFree(name);
    } else {
      EXPECT_FALSE(r->OutputType()->IsValid());
    }
    source.Release();
    EXPECT_EQ(r->Release(), 0u);
  }
}

// The moving window without a socket: contiguous blocks, freeing behind
// the reader, dropping while too much is buffered.
TEST_F(UdpReaderTest, ReceivedBlocksFormAMovingWindow) {
  CUDPStream stream;
  std::vector<BYTE> block(65536);
  for (size_t i = 0; i < block.size(); ++i) block[i] = BYTE(i);
  EXPECT_EQ(stream.SetPointer(0), S_OK);  // nothing stored: only 0
  EXPECT_EQ(stream.SetPointer(1), E_FAIL);
  for (int i = 0; i < 40; ++i) stream.Append(block.data(), block.size());
  LONGLONG available = 0;
  EXPECT_EQ(stream.Size(&available), 0);
  // Dropping starts at 2 MiB buffered (32 blocks) with the reader at 0.
  EXPECT_EQ(available, 32 * 65536);
  EXPECT_EQ(stream.SetPointer(32 * 65536), S_OK);  // exactly the end
  EXPECT_EQ(stream.SetPointer(32 * 65536 + 1), E_FAIL);

  // The reader moves past 1 MiB: the blocks 2 KiB behind it go.
  std::vector<BYTE> out(20 * 65536);
  ASSERT_EQ(stream.SetPointer(0), S_OK);
  DWORD read = 0;
  ASSERT_EQ(stream.Read(out.data(), DWORD(out.size()), FALSE, &read), S_OK);
  EXPECT_EQ(read, out.size());
  EXPECT_EQ(out[65536 + 7], 7);
  ASSERT_EQ(stream.Read(out.data(), 10, FALSE, &read), S_OK);
  EXPECT_EQ(stream.SetPointer(0), E_FAIL);                 // freed
  EXPECT_EQ(stream.SetPointer(19 * 65536), S_OK);          // still held
  // With the freed blocks gone 13 are buffered (under 1 MiB): reception
  // resumes.
  stream.Append(block.data(), block.size());
  stream.Size(&available);
  EXPECT_EQ(available, 33 * 65536);
  // A read beyond the received data returns what is there.
  ASSERT_EQ(stream.SetPointer(33 * 65536 - 100), S_OK);
  ASSERT_EQ(stream.Read(out.data(), 1000, FALSE, &read), S_OK);
  EXPECT_EQ(read, 100u);
}

// A transport stream sent over 127.0.0.1 arrives byte for byte, a read
// beyond it returns at once and reception goes on, and our MPEG splitter
// takes the stream as a transport stream.
TEST_F(UdpReaderTest, SentStreamIsServedAndSplit) {
  ASSERT_FIXTURE("player/filters/sources", "udp_cbr.ts");
  std::vector<BYTE> ts = qmtest::ReadFileBytes(qmtest::FixturePath("player/filters/sources", "udp_cbr.ts"));
  const double rate = StreamRate(ts);
  ASSERT_NEAR(rate, 500000, 5000) << "the fixture's constant 4 Mbit/s";
  Winsock ws;
  uint16_t port = NextPort();
  CUDPReader* r = MakeReader();
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source(static_cast<IBaseFilter*>(r));
  ASSERT_EQ(source->Load(Name("127.0.0.1", port).c_str(), nullptr), S_OK);
  EXPECT_TRUE(r->UdpStream().BoundToHost());
  Sender sender(port);
  // Half at the stream's own rate: nothing that pace delivers may be lost
  // (datagrams the socket cannot hold are gone, UDP never sends them again).
  const size_t half = ts.size() / 2 / Sender::kDatagram * Sender::kDatagram;
  sender.SendAtRate(ts, 0, half, rate);
  ASSERT_GE(WaitForLength(r, LONGLONG(half)), LONGLONG(half));
  std::vector<BYTE> got(ts.size());
  // Asking for everything returns at once with the half received.
  EXPECT_EQ(Pin(r)->SyncRead(0, LONG(ts.size()), got.data()), S_FALSE);
  sender.SendAtRate(ts, half, ts.size(), rate);
  ASSERT_GE(WaitForLength(r, LONGLONG(ts.size())), LONGLONG(ts.size()));
  ASSERT_EQ(Pin(r)->SyncRead(0, LONG(ts.size()), got.data()), S_OK);
  EXPECT_TRUE(got == ts);

  HRESULT hr = S_OK;
  auto* splitter = new CMpegSplitterFilter(nullptr, &hr);
  splitter->AddRef();
  CComPtr<IFilterGraph> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  graph->AddFilter(r, L"UDP");
  graph->AddFilter(splitter, L"Splitter");
  CComPtr<IPin> in;
  CComPtr<IEnumPins> pins;
  splitter->EnumPins(&pins);
  pins->Next(1, &in, nullptr);
  EXPECT_EQ(graph->ConnectDirect(r->GetPin(0), in, nullptr), S_OK);
  int outputs = 0;
  pins.Release();
  splitter->EnumPins(&pins);
  for (CComPtr<IPin> p; pins->Next(1, &p, nullptr) == S_OK; p.Release()) {
    PIN_DIRECTION dir;
    p->QueryDirection(&dir);
    outputs += dir == PINDIR_OUTPUT;
  }
  EXPECT_EQ(outputs, 2);  // video and audio
  pins.Release();
  in.Release();
  graph->RemoveFilter(splitter);
  graph->RemoveFilter(r);
  graph.Release();
  splitter->Release();
  source.Release();
  EXPECT_EQ(r->Release(), 0u);
}

// The stream in one burst, as fast as the socket takes it. How much
// arrives is the system's choice (a receiver slower than the sender loses
// datagrams from the socket's full buffer), but what arrives is whole
// datagrams in the order sent, from the first: the reader never tears,
// reorders or repeats one.
TEST_F(UdpReaderTest, BurstArrivesAsWholeDatagramsInOrder) {
  ASSERT_FIXTURE("player/filters/sources", "udp_cbr.ts");
  std::vector<BYTE> ts = qmtest::ReadFileBytes(qmtest::FixturePath("player/filters/sources", "udp_cbr.ts"));
  Winsock ws;
  uint16_t port = NextPort();
  CUDPReader* r = MakeReader();
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source(static_cast<IBaseFilter*>(r));
  ASSERT_EQ(source->Load(Name("127.0.0.1", port).c_str(), nullptr), S_OK);
  Sender sender(port);
  sender.SendBurst(ts);
  const LONGLONG available = SettledLength(r);
  ASSERT_GT(available, 0);
  std::vector<BYTE> got(static_cast<size_t>(available));
  ASSERT_EQ(Pin(r)->SyncRead(0, LONG(available), got.data()), S_OK);
  const size_t size = Sender::kDatagram, sent = (ts.size() + size - 1) / size;
  size_t next = 0, arrived = 0;
  for (size_t at = 0; at < got.size(); at += size, ++next, ++arrived) {
    const size_t n = std::min(size, got.size() - at);
    auto same = [&](size_t k) {
      return k * size + n <= ts.size() && (k + 1 == sent || n == size) &&
             std::equal(got.begin() + LONG(at), got.begin() + LONG(at + n), ts.begin() + LONG(k * size));
    };
    if (at == 0) {
      EXPECT_TRUE(same(0)) << "the first datagram into an empty socket arrives first";
    }
    while (next < sent && !same(next)) ++next;
    ASSERT_LT(next, sent) << "the bytes at " << at << " are no datagram sent after the one before them";
  }
  printf("burst: %zu of %zu datagrams arrived\n", arrived, sent);
  source.Release();
  EXPECT_EQ(r->Release(), 0u);
}

// Random datagrams of random sizes as fast as the socket takes them, until
// the reader has filled its window (2 MiB held with nothing read) and then
// as much again: no crash, the window stays bounded, and the reader ends
// promptly.
TEST_F(UdpReaderTest, RandomDatagramsKeepTheWindowBounded) {
  Winsock ws;
  uint16_t port = NextPort();
  CUDPReader* r = MakeReader();
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source(static_cast<IBaseFilter*>(r));
  ASSERT_EQ(source->Load(Name("127.0.0.1", port).c_str(), nullptr), S_OK);
  Sender sender(port);
  std::mt19937 random(43);
  std::vector<BYTE> datagram(65000);
  const size_t window = 2 * 1048576;
  size_t sent = 0, sentWhenFull = 0;
  LONGLONG total = 0, available = 0;
  while (sentWhenFull < window && sent < 128 * window) {
    size_t size = 1 + random() % datagram.size();
    for (size_t k = 0; k < size; k += 4) datagram[k] = BYTE(random());
    if (!sender.Send(datagram.data(), size)) continue;
    sent += size;
    if (sentWhenFull) {
      sentWhenFull += size;
    } else {
      Pin(r)->Length(&total, &available);
      if (available >= LONGLONG(window)) sentWhenFull = size;
    }
  }
  ASSERT_GE(sentWhenFull, window) << "the window never filled: " << available << " bytes held of " << sent << " sent";
  available = SettledLength(r);
  EXPECT_GE(available, LONGLONG(window));
  EXPECT_LE(available, LONGLONG(window) + 131072);
  BYTE buffer[4096];
  EXPECT_TRUE(SUCCEEDED(Pin(r)->SyncRead(available / 2, sizeof(buffer), buffer)));
  source.Release();
  DWORD before = GetTickCount();
  EXPECT_EQ(r->Release(), 0u);
  EXPECT_LT(GetTickCount() - before, 2000u);
}

// Multicast on this machine: the group is joined; whether a datagram sent
// to the group on the loopback reaches the member is printed (the notes
// record it), not required.
TEST_F(UdpReaderTest, MulticastGroupMembership) {
  Winsock ws;
  uint16_t port = NextPort();
  CUDPReader* r = MakeReader();
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source(static_cast<IBaseFilter*>(r));
  ASSERT_EQ(source->Load(Name("239.255.43.1", port).c_str(), nullptr), S_OK);
  EXPECT_TRUE(r->UdpStream().JoinedGroup());
  EXPECT_TRUE(r->UdpStream().BoundToHost());
  Sender sender(port, "239.255.43.1");
  BYTE loop = 1;
  setsockopt(sender.s_, IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<const char*>(&loop), sizeof(loop));
  std::vector<BYTE> bytes(1000, 0x5A);
  bool sentOk = sender.Send(bytes.data(), bytes.size());
  // A unicast datagram to the same port is not the group's.
  Sender other(port);
  other.Send(bytes.data(), 10);
  Sleep(300);
  LONGLONG total = 0, available = 0;
  Pin(r)->Length(&total, &available);
  printf("multicast: send %s, received %lld bytes\n", sentOk ? "ok" : "failed", available);
  EXPECT_TRUE(available == 0 || available == 1000) << "only the group's datagram";
  source.Release();
  EXPECT_EQ(r->Release(), 0u);
}

}  // namespace
