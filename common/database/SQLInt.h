#pragma once
// The integer type of every database value and id: signed 64-bit, as SQLite
// stores it.

#include <cstdint>

namespace TALVERON {
namespace Database {

using SQLInt = std::int64_t;

}  // namespace Database
}  // namespace TALVERON
