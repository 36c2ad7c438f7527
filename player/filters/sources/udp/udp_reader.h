// CUDPReader: a UDP stream (unicast or multicast) offered as a growing byte
// stream. CUDPStream owns the socket, a receiving thread and the list of
// received blocks that reads are served from.
//
// The received data is a moving window: blocks are contiguous stream
// offsets (discarded data is not counted), old blocks are freed once the
// reader is 1 MiB in and 2 KiB past them, and new data is dropped while
// more than 2 MiB (1 MiB once the reader is 1 MiB in) is buffered, until
// the buffer is back to 1 MiB. A read never waits: it returns what has
// arrived, so the receiving thread is never held up by a reader.
//
// The socket is bound to the named address when that is one of this
// machine's or a multicast group, else to every local address. For a group
// each datagram's destination is checked as well (the system may deliver a
// socket bound to a group datagrams sent to the port on any address): only
// the group's are taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "async/async_reader.h"
#include "sources_ids.h"

class CUDPStream : public CAsyncStream, public CAMThread {
 public:
  CUDPStream();
  ~CUDPStream() override;

  // Opens "udp://host:port[/{subtype}]" and starts reception; false for a
  // malformed name or a port above 65535.
  bool Load(const std::wstring& name);
  const GUID& Subtype() const { return m_subtype; }
  // How long Load waits for the first 1,000,000 bytes (test seam).
  void SetLoadWait(DWORD ms) { m_loadWaitMs = ms; }
  // What the receiving thread did with the host (for tests).
  bool JoinedGroup() const { return m_joined; }
  bool BoundToHost() const { return m_boundToHost; }

  HRESULT SetPointer(LONGLONG position) override;
  HRESULT Read(BYTE* buffer, DWORD count, BOOL align, DWORD* read) override;
  LONGLONG Size(LONGLONG* available) override;
  DWORD Alignment() override { return 1; }
  void Lock() override { m_csLock.Lock(); }
  void Unlock() override { m_csLock.Unlock(); }

  // Takes a received buffer into the stream (the receiving thread's hand-over).
  void Append(const BYTE* data, size_t length);

 private:
  enum Command : DWORD { CMD_INIT, CMD_RUN, CMD_EXIT };
  struct packet_t {
    std::vector<BYTE> bytes;
    int64_t start, end;
  };

  DWORD ThreadProc() override;
  void OpenSocket();
  // One datagram into `to`: its length, 0 for none (time-out or another
  // destination than the joined group), negative on failure.
  int Receive(BYTE* to, size_t room);
  void Clear();

  uint16_t m_port = 0;
  std::wstring m_host;
  UINT_PTR m_socket = ~UINT_PTR(0);  // a SOCKET, the receiving thread's; ~0 when closed
  GUID m_subtype = GUID_NULL;
  DWORD m_loadWaitMs = 3000;
  ULONG m_group = 0;             // the joined group (network order), else 0
  void* m_recvMsg = nullptr;     // WSARecvMsg, to see each datagram's destination
  std::atomic<bool> m_joined{false};
  std::atomic<bool> m_boundToHost{false};

  CCritSec m_csLock;  // guards what follows
  int64_t m_pos = 0;
  int64_t m_len = 0;
  bool m_drop = false;
  std::deque<packet_t> m_packets;
};

class CUDPReader : public CFileReaderFilter {
 public:
  CUDPReader(LPUNKNOWN owner, HRESULT* phr);
  ~CUDPReader() override;
  CUDPStream& UdpStream() { return m_stream; }

 protected:
  bool OpenStream(LPCOLESTR name) override { return m_stream.Load(name); }
  GUID OpenedSubtype() override { return m_stream.Subtype(); }

 private:
  CUDPStream m_stream;
};
