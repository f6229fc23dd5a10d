#pragma once
// A failure at any step of an operation: the pieces of the walk that runs each
// operation once with a good chip, keeps every reply it read, then runs it again
// with the replies before reply k as the good chip gave them and reply k and every
// reply after it failing (zeros, 0xFF, or the good reply with every bit turned:
// another identification, a weak power status, a byte that differs), and judges
// what a failed run leaves routed.
//
//   stepwalk::Recorder recorder(chipModel);          // in front of the good chip
//   SetBulkTransport(&recorder);
//   recorder.Begin();  ... run the operation ...
//   const std::vector<stepwalk::Read> good = recorder.Reads();
//   for (size_t k : stepwalk::Positions(good))
//     for (stepwalk::Fault fault : stepwalk::Faults(good[k])) {
//       stepwalk::Replay replay(good, {k, fault}, budget);
//       SetBulkTransport(&replay);  ... run it again, then judge replay.Routing() ...
//     }
#include <cstdint>
#include <string>
#include <vector>

#include "link/usb/bulk_transport.h"
#include "support/supply_routing.h"

namespace stepwalk {

// One read of an operation as the good chip answered it, with what the program
// wrote since the read before it (its length and a hash of its bytes).
struct Read {
  int32_t asked = 0;
  std::vector<uint8_t> answer;
  int64_t writtenBefore = 0;
  uint64_t hashBefore = 0;
};

// What the program wrote between two reads, summed up.
class WriteDigest {
 public:
  void Add(const uint8_t* data, int32_t size);
  void Reset();
  int64_t Bytes() const { return bytes_; }
  uint64_t Hash() const { return hash_; }

 private:
  int64_t bytes_ = 0;
  uint64_t hash_ = kStart;
  static constexpr uint64_t kStart = 14695981039346656037ull;
};

// In front of the good chip's programmer: passes every transfer on and keeps the
// reads of the operation begun last.
class Recorder : public BulkTransport {
 public:
  explicit Recorder(BulkTransport& chip) : chip_(chip) {}
  void Begin();
  const std::vector<Read>& Reads() const { return reads_; }
  // Bytes written since Begin.
  int64_t Written() const { return written_; }
  // The supplies the operation begun last routed (none at Begin).
  const qeltest::SupplyRouting& Routing() const { return routing_; }

  int32_t WriteBulk(const uint8_t* data, int32_t size) override;
  int32_t ReadBulk(uint8_t* target, int32_t size) override;
  int32_t DriverVersion() override { return chip_.DriverVersion(); }
  bool OpenDevice() override { return chip_.OpenDevice(); }
  void CloseDevice() override { chip_.CloseDevice(); }

 private:
  BulkTransport& chip_;
  std::vector<Read> reads_;
  WriteDigest digest_;
  int64_t written_ = 0;
  qeltest::SupplyRouting routing_;
};

enum class Fault { Zeros, Ones, Inverted };
const char* FaultName(Fault fault);

// Reply `at` (counted from 0) and every reply after it fail with `fault`.
struct Failure {
  size_t at = 0;
  Fault fault = Fault::Zeros;
};

// The programmer of a failing run: it answers reads before the failure with the
// good chip's replies and the rest with the fault, follows the supplies' routing,
// and ends the program (as a fatal failure does) once more than `budget` bytes
// are written, so that a run that loops is cut short and not judged.
class Replay : public BulkTransport {
 public:
  Replay(const std::vector<Read>& good, Failure failure, int64_t budget)
      : good_(good), failure_(failure), budget_(budget) {}

  const qeltest::SupplyRouting& Routing() const { return routing_; }
  // Whether the program wrote something else before a read of the good replies
  // than it did in the good run (the run then left the good run's path early).
  bool Diverged() const { return diverged_; }
  size_t ReadsDone() const { return next_; }

  int32_t WriteBulk(const uint8_t* data, int32_t size) override;
  int32_t ReadBulk(uint8_t* target, int32_t size) override;

 private:
  const std::vector<Read>& good_;
  Failure failure_;
  int64_t budget_;
  int64_t written_ = 0;
  size_t next_ = 0;
  bool diverged_ = false;
  WriteDigest digest_;
  qeltest::SupplyRouting routing_;
};

// The reads at which a failure is driven: the first 16, the last 4, and the first
// read of each block, a block being a run of reads of one size each after as many
// bytes written as the one before it (the status read, the identification, the
// data blocks and the polls of an operation are blocks of their own). Where reads
// of different kinds alternate (a data read after each poll), every read starts
// a block: past kMaxBlockStarts blocks, the first block of each kind of read (its
// size and the bytes written before it) and kMaxBlockStarts blocks spread evenly
// over the operation are driven.
inline constexpr size_t kMaxBlockStarts = 64;
std::vector<size_t> Positions(const std::vector<Read>& reads);

// The faults a read takes: each one that changes its answer (a reply of zeros is
// not failed with zeros, one of 0xFF not inverted into zeros again).
std::vector<Fault> Faults(const Read& read);

}  // namespace stepwalk
