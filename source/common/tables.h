// Checked table allocation: a table of records allocated at start-up, or
// an empty one when the memory cannot be had.
#pragma once

#include <new>
#include <vector>

// `table` becomes `count` zeroed records; false when the memory could not
// be had (the table is then empty).
template <class T>
bool reserve_table(std::vector<T>& table, unsigned count) {
  try {
    table.assign(count, T{});
    return true;
  } catch (const std::bad_alloc&) {
    table.clear();
    return false;
  }
}
