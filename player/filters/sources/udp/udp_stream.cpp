#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <algorithm>

#include "media_helpers.h"
#include "udp_reader.h"

namespace {

constexpr int64_t kMiB = 1048576;
constexpr size_t kDatagram = 65536;
constexpr size_t kGather = 131072;  // always room for one more datagram
// The socket's own buffer, which holds what arrives while the receiving
// thread is held up (every receive is a round trip to the Wine server); what
// does not fit is lost, UDP never sends it again. The system's default holds
// about 90 datagrams of seven transport packets: a quarter of a second of a
// 4 Mbit/s stream, 60 ms at 16 Mbit/s, where a loaded machine lost some.
// Linux grants at most its net.core.rmem_max.
constexpr int kSocketBuffer = 2 * 1048576;
// A receive gives up after this long so that a partly gathered buffer is
// handed over and an exit command is seen even when nothing arrives.
constexpr DWORD kReceiveTimeoutMs = 50;

std::wstring Trim(const std::wstring& s) {
  size_t b = s.find_first_not_of(L" \t\r\n"), e = s.find_last_not_of(L" \t\r\n");
  return b == std::wstring::npos ? std::wstring() : s.substr(b, e - b + 1);
}

std::vector<std::wstring> Split(const std::wstring& s, wchar_t sep, size_t maxParts) {
  std::vector<std::wstring> parts;
  size_t from = 0;
  for (;;) {
    size_t at = parts.size() + 1 == maxParts ? std::wstring::npos : s.find(sep, from);
    parts.push_back(Trim(s.substr(from, at == std::wstring::npos ? std::wstring::npos : at - from)));
    if (at == std::wstring::npos) return parts;
    from = at + 1;
  }
}

bool IsMulticast(ULONG addressNetworkOrder) { return (ntohl(addressNetworkOrder) & 0xF0000000u) == 0xE0000000u; }

}  // namespace

CUDPStream::CUDPStream() = default;

CUDPStream::~CUDPStream() { Clear(); }

bool CUDPStream::Load(const std::wstring& name) {
  Clear();
  std::vector<std::wstring> parts = Split(name, L':', 0);
  if (parts.size() != 3) return false;
  std::wstring host = parts[1];
  host.erase(0, std::min(host.size(), host.find_first_not_of(L'/')));
  std::vector<std::wstring> portAndType = Split(parts[2], L'/', 2);
  const std::wstring& port = portAndType[0];
  if (port.empty() || port.size() > 5 || port.find_first_not_of(L"0123456789") != std::wstring::npos) return false;
  unsigned long number = wcstoul(port.c_str(), nullptr, 10);
  if (number > 65535) return false;
  m_port = uint16_t(number);
  m_host = host;
  m_subtype = portAndType.size() > 1 ? GuidFromString(CStringW(portAndType[1].c_str())) : GUID_NULL;

  if (!Create() || CallWorker(CMD_RUN) != S_OK) {
    Clear();
    return false;
  }
  for (DWORD waited = 0; waited < m_loadWaitMs; waited += 100) {
    {
      CAutoLock lock(&m_csLock);
      if (m_len >= 1000000) break;
    }
    Sleep(100);
  }
  return true;
}

void CUDPStream::Clear() {
  if (ThreadExists()) {
    CallWorker(CMD_EXIT);
    Close();
  }
  CAutoLock lock(&m_csLock);
  m_packets.clear();
  m_pos = m_len = 0;
  m_drop = false;
}

// Winsock's start-up comes first; the socket is bound to the named address
// when the system takes it (one of ours, or a multicast group), else to
// every local address. Any failure leaves the socket closed: nothing is
// received until the thread ends.
void CUDPStream::OpenSocket() {
  m_joined = m_boundToHost = false;
  m_group = 0;
  m_recvMsg = nullptr;
  m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (m_socket == INVALID_SOCKET) return;
  BOOL reuse = TRUE;
  DWORD timeout = kReceiveTimeoutMs;
  setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  int buffer = kSocketBuffer;
  setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof(buffer));
  if (setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof(reuse)) != 0) {
    closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    return;
  }
  std::string host(m_host.begin(), m_host.end());
  ULONG named = inet_addr(host.c_str());
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(m_port);
  address.sin_addr.s_addr = named;
  if (named != INADDR_NONE && named != INADDR_ANY &&
      bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    m_boundToHost = true;
  } else {
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      closesocket(m_socket);
      m_socket = INVALID_SOCKET;
      return;
    }
  }
  if (named != INADDR_NONE && IsMulticast(named)) {
    ip_mreq group = {};
    group.imr_multiaddr.s_addr = named;
    group.imr_interface.s_addr = htonl(INADDR_ANY);
    m_joined = setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&group),
                          sizeof(group)) == 0;
    m_group = named;
    DWORD on = 1, bytes = 0;
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG recvMsg = nullptr;
    if (setsockopt(m_socket, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on), sizeof(on)) == 0 &&
        WSAIoctl(m_socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof(id), &recvMsg, sizeof(recvMsg), &bytes,
                 nullptr, nullptr) == 0)
      m_recvMsg = reinterpret_cast<void*>(recvMsg);
  }
}

int CUDPStream::Receive(BYTE* to, size_t room) {
  if (!m_group)
    return recvfrom(m_socket, reinterpret_cast<char*>(to), int(room), 0, nullptr, nullptr);
  // A group's datagrams only: without the destination there is no telling.
  if (!m_recvMsg) {
    Sleep(1);
    return 0;
  }
  char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
  WSABUF buffer = {ULONG(room), reinterpret_cast<char*>(to)};
  WSAMSG message = {};
  message.lpBuffers = &buffer;
  message.dwBufferCount = 1;
  message.Control = {sizeof(control), control};
  DWORD got = 0;
  if (reinterpret_cast<LPFN_WSARECVMSG>(m_recvMsg)(m_socket, &message, &got, nullptr, nullptr) != 0) return -1;
  for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message); c; c = WSA_CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
        reinterpret_cast<IN_PKTINFO*>(WSA_CMSG_DATA(c))->ipi_addr.s_addr == m_group)
      return int(got);
  return 0;
}

DWORD CUDPStream::ThreadProc() {
  WSADATA data;
  bool started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  OpenSocket();
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  std::vector<BYTE> gathered(kGather);
  for (DWORD command = GetRequest(); command == CMD_RUN; command = GetRequest()) {
    Reply(S_OK);
    size_t held = 0;
    bool first = true;
    DWORD pending = 0;
    while (!CheckRequest(&pending)) {
      int got = m_socket == INVALID_SOCKET ? -1 : Receive(gathered.data() + held, kDatagram);
      if (got > 0) held += size_t(got);
      if (held > 0 && (held >= kDatagram || first || got <= 0)) {
        Append(gathered.data(), held);
        held = 0;
        first = false;
      }
      if (got < 0 && (m_socket == INVALID_SOCKET || WSAGetLastError() != WSAETIMEDOUT)) Sleep(1);
    }
  }
  if (m_socket != INVALID_SOCKET) closesocket(m_socket);
  m_socket = INVALID_SOCKET;
  if (started) WSACleanup();
  Reply(S_OK);
  return 0;
}

void CUDPStream::Append(const BYTE* data, size_t length) {
  CAutoLock lock(&m_csLock);
  if (m_packets.size() > 1) {
    int64_t buffered = m_packets.back().end - m_packets.front().start;
    if (!m_drop)
      m_drop = (m_pos >= kMiB && buffered >= kMiB) || buffered >= 2 * kMiB;
    else if (buffered <= kMiB)
      m_drop = false;
  }
  if (m_drop) return;
  m_packets.push_back(packet_t{std::vector<BYTE>(data, data + length), m_len, m_len + int64_t(length)});
  m_len += int64_t(length);
}

HRESULT CUDPStream::SetPointer(LONGLONG position) {
  CAutoLock lock(&m_csLock);
  if (m_packets.empty()) {
    if (position != 0) return E_FAIL;
  } else if (position < m_packets.front().start || position > m_packets.back().end) {
    return E_FAIL;
  }
  m_pos = position;
  return S_OK;
}

HRESULT CUDPStream::Read(BYTE* buffer, DWORD count, BOOL, DWORD* read) {
  CAutoLock lock(&m_csLock);
  DWORD copied = 0;
  while (!m_packets.empty() && copied < count) {
    // Blocks the reader has left 2 KiB behind go once it is 1 MiB in.
    const packet_t& oldest = m_packets.front();
    if (oldest.end <= m_pos - 2048 && m_pos >= kMiB) {
      m_packets.pop_front();
      continue;
    }
    break;
  }
  for (const packet_t& p : m_packets) {
    if (copied >= count) break;
    if (m_pos < p.start || m_pos >= p.end) continue;
    size_t offset = size_t(m_pos - p.start);
    size_t n = std::min<size_t>(p.bytes.size() - offset, count - copied);
    memcpy(buffer + copied, p.bytes.data() + offset, n);
    copied += DWORD(n);
    m_pos += int64_t(n);
  }
  if (read) *read = copied;
  return S_OK;
}

LONGLONG CUDPStream::Size(LONGLONG* available) {
  CAutoLock lock(&m_csLock);
  if (available) *available = m_len;
  return 0;
}

CUDPReader::CUDPReader(LPUNKNOWN owner, HRESULT* phr)
    : CFileReaderFilter(NAME("CUDPReader"), owner, &m_stream, phr, CLSID_UDPReader) {
  if (phr) *phr = S_OK;
}

CUDPReader::~CUDPReader() { m_io.Stop(); }
