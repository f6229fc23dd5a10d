/*
 * Records a good run read by read and plays it back with a failure in it. Recorder forwards
 * transfers to the chip and closes a digest of the written bytes at each read; Positions and
 * Faults pick from that record what to fail. Replay then answers without the chip, matching its
 * read k with read k of the record and comparing digests to notice another path.
 */
#include "modules/step_failure/step_walk.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "platform/exit.h"

namespace stepwalk {

// FNV-1a: the hash depends on the order of the bytes but not on how they were split among writes.
void WriteDigest::Add(const uint8_t* data, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    hash_ ^= data[i];
    hash_ *= 1099511628211ull;
  }
  bytes_ += size;
}

void WriteDigest::Reset() {
  bytes_ = 0;
  hash_ = kStart;
}

void Recorder::Begin() {
  reads_.clear();
  digest_.Reset();
  written_ = 0;
  routing_ = {};
}

int32_t Recorder::WriteBulk(const uint8_t* data, int32_t size) {
  if (size > 0) {
    routing_.Watch(data, size);
    digest_.Add(data, size);
    written_ += size;
  }
  return chip_.WriteBulk(data, size);
}

int32_t Recorder::ReadBulk(uint8_t* target, int32_t size) {
  const int32_t count = chip_.ReadBulk(target, size);
  Read read;
  read.asked = size;
  // A failed read is kept too, with an empty answer, so that later reads keep their index.
  if (count > 0) read.answer.assign(target, target + count);
  read.writtenBefore = digest_.Bytes();
  read.hashBefore = digest_.Hash();
  reads_.push_back(std::move(read));
  digest_.Reset();
  return count;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::Zeros: return "zeros";
    case Fault::Ones: return "0xFF";
    case Fault::Inverted: return "every bit turned";
  }
  return "";
}

int32_t Replay::WriteBulk(const uint8_t* data, int32_t size) {
  if (size <= 0) return 0;
  routing_.Watch(data, size);
  digest_.Add(data, size);
  written_ += size;
  if (written_ > budget_) platform::ExitProgram(1);
  return size;
}

int32_t Replay::ReadBulk(uint8_t* target, int32_t size) {
  const size_t index = next_++;
  const Read* good = index < good_.size() ? &good_[index] : nullptr;
  // From the failing read on the path may rightly differ, so writes are compared for the earlier
  // reads alone.
  if (index < failure_.at && good != nullptr && (good->writtenBefore != digest_.Bytes() || good->hashBefore != digest_.Hash())) {
    diverged_ = true;
  }
  digest_.Reset();
  if (size <= 0) return 0;
  const size_t wanted = static_cast<size_t>(size);
  if (index < failure_.at) {
    if (good == nullptr) return 0;
    if (good->asked != size) diverged_ = true;
    // A whole answer stays whole whatever the size asked; a short one stays short.
    const bool whole = good->answer.size() == static_cast<size_t>(good->asked);
    // A recorded 64 of 64, asked now with 128, gives 64 bytes, 64 zeros and a return of 128; a
    // recorded 10 of 64 gives 10.
    const size_t count = std::min(wanted, good->answer.size());
    std::memcpy(target, good->answer.data(), count);
    if (!whole) return static_cast<int32_t>(count);
    std::memset(target + count, 0, wanted - count);
    return size;
  }
  switch (failure_.fault) {
    case Fault::Zeros: std::memset(target, 0x00, wanted); break;
    case Fault::Ones: std::memset(target, 0xFF, wanted); break;
    case Fault::Inverted:
      std::memset(target, 0xFF, wanted);
      if (good != nullptr) {
        for (size_t i = 0; i < wanted && i < good->answer.size(); ++i) target[i] = static_cast<uint8_t>(~good->answer[i]);
      }
      break;
  }
  return size;
}

// Forty reads alike give positions 0 to 15 and 36 to 39; in short runs the set drops the overlap.
std::vector<size_t> Positions(const std::vector<Read>& reads) {
  std::set<size_t> at;
  const size_t count = reads.size();
  for (size_t k = 0; k < count && k < 16; ++k) at.insert(k);
  for (size_t k = count > 4 ? count - 4 : 0; k < count; ++k) at.insert(k);
  std::vector<size_t> starts;
  for (size_t k = 1; k < count; ++k) {
    if (reads[k].asked != reads[k - 1].asked || reads[k].writtenBefore != reads[k - 1].writtenBefore) starts.push_back(k);
  }
  if (starts.size() <= kMaxBlockStarts) {
    at.insert(starts.begin(), starts.end());
  } else {
    std::set<std::pair<int32_t, int64_t>> kinds;
    for (size_t k : starts) {
      if (kinds.insert({reads[k].asked, reads[k].writtenBefore}).second) at.insert(k);
    }
    // With 200 starts this takes entries 0, 3, 6 and so on up to 196 of the list.
    for (size_t i = 0; i < kMaxBlockStarts; ++i) at.insert(starts[i * starts.size() / kMaxBlockStarts]);
  }
  return {at.begin(), at.end()};
}

std::vector<Fault> Faults(const Read& read) {
  const std::vector<uint8_t>& answer = read.answer;
  // A short or empty answer takes Zeros and Ones but not Inverted; a whole answer of zeros takes
  // Ones alone, as inverting it would repeat that fault.
  const bool whole = answer.size() == static_cast<size_t>(read.asked) && !answer.empty();
  const auto all = [&](uint8_t value) {
    return whole && std::all_of(answer.begin(), answer.end(), [value](uint8_t b) { return b == value; });
  };
  std::vector<Fault> faults;
  if (!all(0x00)) faults.push_back(Fault::Zeros);
  if (!all(0xFF)) faults.push_back(Fault::Ones);
  if (whole && !all(0x00) && !all(0xFF)) faults.push_back(Fault::Inverted);
  return faults;
}

}  // namespace stepwalk
