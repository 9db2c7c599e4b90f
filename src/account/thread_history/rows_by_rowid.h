#pragma once
// Lookups of a snapshot's offset rows by row id, for comparing one snapshot with another row by row
// without a scan of the other for each row.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace oxtaven::thread_provider {

// A snapshot's rows ordered by row id, the first of equal ids first, for lookups in log n.
template <class Row>
class ByRowid {
 public:
  explicit ByRowid(const std::vector<Row>* rows) {
    if (!rows) return;
    sorted_.reserve(rows->size());
    for (const auto& row : *rows) sorted_.push_back(&row);
    std::stable_sort(sorted_.begin(), sorted_.end(), [](const Row* a, const Row* b) { return a->rowid < b->rowid; });
  }
  // The rows with `rowid`, in their order in the snapshot.
  std::span<const Row* const> find(std::int64_t rowid) const {
    auto first = std::lower_bound(sorted_.begin(), sorted_.end(), rowid,
                                  [](const Row* row, std::int64_t id) { return row->rowid < id; });
    auto last = std::upper_bound(first, sorted_.end(), rowid,
                                 [](std::int64_t id, const Row* row) { return id < row->rowid; });
    return {first, last};
  }

 private:
  std::vector<const Row*> sorted_;
};

}  // namespace oxtaven::thread_provider
