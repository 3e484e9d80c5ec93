// engine/hostlink/exchange.h: one TCP connection carrying length-prefixed
// messages of untagged integers, doubles and strings (the host link to TELMA,
// or an LNK link to another KORVA process).
//
// Wire format: every message is a 32-bit length (the whole message in bytes,
// these 4 included) followed by its items: int32 (4 bytes), IEEE double
// (8 bytes), string (its bytes and a NUL, never reversed). Integers, doubles
// and lengths travel in the accepting side's byte order: right after accepting
// it sends a 12-byte mark (int_key_abcd, dbl_key in its native order), and the
// connecting side reverses every integer and double when the mark tells it so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The byte-order mark. Both ends of every link (TELMA included) use these.
// The four bytes of the integer are all different ("KORV" in ASCII), so that
// a reversed order and the unsupported half-word orders are told apart.
inline constexpr std::int32_t int_key_abcd = 0x4B4F5256;
inline constexpr double dbl_key = 2718.28125;  // exactly representable

// Reports a transport error on standard error: "Exchange Error: <text>".
void exchange_error(const std::string& text);

class Exchange {
 public:
  // A received length outside [kMinMessage, kMaxMessage] ends the link:
  // a message holds at least its length and its integer code.
  static constexpr int kMinMessage = 8;
  static constexpr int kMaxMessage = 64 * 1024 * 1024;

  // A growable byte buffer with one position.
  struct Buffer {
    std::vector<unsigned char> pData;
    int iPos = 0;

    Buffer() : pData(4096) {}
    int iSize() const { return static_cast<int>(pData.size()); }
    void CheckSize(int n);                               // room for n more bytes at iPos
    void Insert(const void* src, int n, bool reverse);   // append at iPos
    void Extract(void* dst, int n, bool reverse);        // take from iPos (caller checks)
  };

  Exchange();
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Composition: items appended to the message being composed.
  Exchange& operator<<(int value);
  Exchange& operator<<(double value);
  Exchange& operator<<(const char* text);  // its bytes and a NUL
  Exchange& operator<<(const std::string& text);  // up to its first NUL

  // Extraction from the last received message, never past its end: a read
  // past the end yields 0 or an empty text, is reported once, and leaves the
  // rest of the message unread.
  Exchange& operator>>(int& value);
  Exchange& operator>>(double& value);
  Exchange& operator>>(std::string& text);  // up to the NUL or the message end
  // A count read from the message, limited to the items of `bytes` each that
  // the rest of it holds (0 when negative): a count the message cannot
  // carry never drives a read loop past its end. A larger count is reported
  // once for the message, like a read past its end, and the items that are
  // there stay to be read.
  int Held(int count, int bytes);

  // Bytes of the last received message not read yet.
  int Left() const { return iEnd > 0 ? iEnd - recvBuf.iPos : 0; }

  void SendMsg();
  // True when a whole message is ready to be read from its first item. With
  // wait, blocks until one is there or the link fails; without, never blocks.
  bool RecvMsg(bool wait);

  int DataWaiting() const;   // bytes readable without blocking; -1 on failure
  bool isDataWaiting();      // readable now (data, or the peer's closure)

  bool Connect(const char* host, int port);
  // Bound port, or -1 (errno kept). Loopback binds 127.0.0.1 only, else all
  // interfaces.
  int Bind(unsigned int port, bool loopback = false);
  bool Listen(int backlog);
  // Waits 10 to 999 ms for one peer; true once one is accepted, even when
  // the mark could not be sent to it (the link is then failed).
  bool Accept();
  // Connecting side: blocks until the peer's byte-order mark has been taken
  // (at once when it has); false when the link failed first.
  bool WaitKey();
  int Handle() const { return sock; }  // the socket, -1 when none

  // The link failed or was closed: it delivers nothing more, sends nothing,
  // and every wait on it ends at once.
  bool Failed() const { return bFailed; }
  bool Connected() const { return sock != -1; }
  bool Swapped() const { return bSwap; }
  bool Keyed() const { return bKeyed; }

  static int Count() { return iCount; }

 private:
  void Init(bool send);
  void SendKey();
  void RecvKey();
  void KeyTest();
  void throwError(const std::string& text) const;
  void Fail(const std::string& text);
  bool SendAll(const unsigned char* data, int n);
  bool Readable(int timeout_ms, bool& error);
  bool TakeItem(int n);  // room for an n-byte item before the message end
  void CloseSocket();

  int sock = -1;
  Buffer sendBuf;
  Buffer recvBuf;
  bool bSwap = false;
  bool bKeyed = false;
  int iGot = 0;
  int iWant = 0;
  int iEnd = 0;             // end of the message ready in recvBuf; 0 when none
  bool bOverrun = false;    // a read past the message end was reported
  bool bFailed = false;

  static inline int iCount = 0;
};
