#pragma once
// A programmer on the far side of the bulk transport: it records every bulk write
// as sent and answers reads from a script of replies or, when the script is empty,
// from an answering model. A read that neither can answer fails the test.
//
//   FakeProgrammer programmer;
//   SetBulkTransport(&programmer);
//   programmer.QueueReply(FakeProgrammer::Reply(64, {0x5A}));
//   ... code under test ...
//   EXPECT_EQ(JoinTrace(DecodeWrites(programmer.Writes())), "...");
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

#include "link/usb/bulk_transport.h"

namespace qeltest {

// One bulk transfer in the order it happened.
struct BulkExchange {
  enum class Kind { Write, Read };
  Kind kind;
  int32_t requested;           // bytes offered (write) or asked for (read)
  std::vector<uint8_t> bytes;  // bytes written, or bytes handed back by the read
};

class FakeProgrammer : public BulkTransport {
 public:
  // Builds the reply for a read of `size` bytes; may return fewer bytes (a short
  // read) but not more.
  using Answerer = std::function<std::vector<uint8_t>(int32_t size)>;

  int32_t WriteBulk(const uint8_t* data, int32_t size) override;
  int32_t ReadBulk(uint8_t* target, int32_t size) override;

  // Script: replies are handed out in order, one per read, before the answerer
  // is asked. A reply shorter than the read simulates a short read.
  void QueueReply(std::vector<uint8_t> reply);
  // A reply of `size` bytes that starts with `head` and is zero after it.
  static std::vector<uint8_t> Reply(int32_t size, std::initializer_list<uint8_t> head = {});
  size_t PendingReplies() const { return script_.size(); }

  void SetAnswerer(Answerer answerer) { answerer_ = std::move(answerer); }

  // The session around the transfers: the driver version it reports, whether a
  // programmer answers the open, and how often it was opened and closed.
  int32_t driverVersion = 1000;
  bool attached = true;
  int opens = 0;
  int closes = 0;
  int32_t DriverVersion() override { return driverVersion; }
  bool OpenDevice() override {
    ++opens;
    return attached;
  }
  void CloseDevice() override { ++closes; }

  // The programmer is pulled out: modelCode becomes ModelDetached, so writes and
  // reads return 0 before they reach this object.
  void Unplug();

  const std::vector<std::vector<uint8_t>>& Writes() const { return writes_; }
  size_t WriteCount() const { return writes_.size(); }
  std::vector<uint8_t> AllWritten() const;
  const std::vector<BulkExchange>& Exchanges() const { return exchanges_; }
  // Forgets the recorded transfers (the script stays).
  void ClearWrites();

 private:
  std::vector<std::vector<uint8_t>> writes_;
  std::vector<BulkExchange> exchanges_;
  std::deque<std::vector<uint8_t>> script_;
  Answerer answerer_;
};

}  // namespace qeltest
