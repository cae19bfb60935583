#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quelm {

// Appends a tap record and, when the array then holds more than `cap` records, drops the oldest
// (one removal per tap). Expired records are never pruned otherwise: the cap alone bounds memory.
template <typename Record>
void appendCapped(std::vector<Record>& records, Record record, std::size_t cap) {
    records.push_back(std::move(record));
    if (records.size() > cap) records.erase(records.begin());
}

// Identities for tap records: unique within one scene view, which is all they are compared in.
class RecordIds {
public:
    std::uint64_t next() { return ++last_; }

private:
    std::uint64_t last_ = 0;
};

}  // namespace quelm
