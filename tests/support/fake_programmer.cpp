/*
 * Plays the device end of bulk transfers. Writes go into two records: writes_ holds the payloads
 * alone, while exchanges_ holds writes and reads in their common order. A read takes the front of
 * the script, or asks the answerer once the script is empty, and returns the length of that reply,
 * so a short reply becomes a short read.
 */
#include "support/fake_programmer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "link/protocol/programmer_state.h"

namespace qeltest {

int32_t FakeProgrammer::WriteBulk(const uint8_t* data, int32_t size) {
  // A negative size records an empty payload but is still logged and returned as given.
  std::vector<uint8_t> bytes(data, data + std::max<int32_t>(size, 0));
  exchanges_.push_back({BulkExchange::Kind::Write, size, bytes});
  writes_.push_back(std::move(bytes));
  return size;
}

int32_t FakeProgrammer::ReadBulk(uint8_t* target, int32_t size) {
  std::vector<uint8_t> reply;
  if (!script_.empty()) {
    reply = std::move(script_.front());
    script_.pop_front();
  } else if (answerer_) {
    reply = answerer_(size);
  } else {
    ADD_FAILURE() << "FakeProgrammer: unscripted read of " << size << " bytes after "
                  << writes_.size() << " writes";
    exchanges_.push_back({BulkExchange::Kind::Read, size, {}});
    return 0;
  }
  // Checked before the copy because target is only promised to hold size bytes: 65 bytes for a
  // 64-byte read are cut to 64.
  if (static_cast<int64_t>(reply.size()) > size) {
    ADD_FAILURE() << "FakeProgrammer: reply of " << reply.size() << " bytes for a read of "
                  << size << " bytes; the surplus is dropped";
    reply.resize(static_cast<size_t>(std::max<int32_t>(size, 0)));
  }
  if (!reply.empty()) std::memcpy(target, reply.data(), reply.size());
  const auto count = static_cast<int32_t>(reply.size());
  exchanges_.push_back({BulkExchange::Kind::Read, size, std::move(reply)});
  return count;
}

void FakeProgrammer::QueueReply(std::vector<uint8_t> reply) { script_.push_back(std::move(reply)); }

std::vector<uint8_t> FakeProgrammer::Reply(int32_t size, std::initializer_list<uint8_t> head) {
  std::vector<uint8_t> reply(static_cast<size_t>(size), 0);
  // A head longer than size is cut to fit.
  std::copy_n(head.begin(), std::min(head.size(), reply.size()), reply.begin());
  return reply;
}

void FakeProgrammer::Unplug() { modelCode.store(ModelDetached); }

std::vector<uint8_t> FakeProgrammer::AllWritten() const {
  std::vector<uint8_t> all;
  for (const auto& write : writes_) all.insert(all.end(), write.begin(), write.end());
  return all;
}

void FakeProgrammer::ClearWrites() {
  writes_.clear();
  exchanges_.clear();
}

}  // namespace qeltest
