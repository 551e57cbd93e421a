// Checked table allocation: a table of records allocated at start-up, or
// an empty one when the memory cannot be had.
#pragma once

#include <new>
#include <vector>

// `table` becomes `_nelem` zeroed records; false when the memory could not
// be had (the table is then empty).
template <class T>
bool farsalloc(std::vector<T>& table, unsigned _nelem) {
  try {
    table.assign(_nelem, T{});
    return true;
  } catch (const std::bad_alloc&) {
    table.clear();
    return false;
  }
}
