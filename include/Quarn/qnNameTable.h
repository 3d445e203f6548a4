#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace Quarn {

// Values by name in one array probed linearly: a lookup reads a slot, which keeps the name's
// hash, and the name's characters only when the hashes match; a node-based map reads a bucket,
// a node and the characters, each often a cache miss in the kernel's tables of thousands of types
// and functions. The table views the names: each must stay in place while its entry is kept.
// Pointers to values hold until the next Insert.
template <class V>
class qnNameTable {
 public:
  V* Find(std::string_view iName) {
    const size_t index = IndexOf(iName);
    return index == kNone ? nullptr : &m_Slots[index].value;
  }

  const V* Find(std::string_view iName) const {
    const size_t index = IndexOf(iName);
    return index == kNone ? nullptr : &m_Slots[index].value;
  }

  // Adds iName with iValue unless the name is there; the value kept under the name, and whether
  // it was added.
  std::pair<V*, bool> Insert(std::string_view iName, const V& iValue) {
    const uint64_t tag = Tag(iName);
    const size_t found = IndexOf(iName, tag);
    if (found != kNone) return {&m_Slots[found].value, false};
    if ((m_Used + 1) * 2 > m_Slots.size()) Rehash(m_Count + 1);
    size_t index = tag & Mask();
    while (m_Slots[index].tag > kErased) index = (index + 1) & Mask();
    Slot& slot = m_Slots[index];
    if (slot.tag == kEmpty) ++m_Used;
    slot = Slot{iName.data(), iName.size(), tag, iValue};
    ++m_Count;
    return {&slot.value, true};
  }

  bool Erase(std::string_view iName) {
    const size_t index = IndexOf(iName);
    if (index == kNone) return false;
    m_Slots[index] = Slot{};
    m_Slots[index].tag = kErased;  // later names of the same probe run stay reachable
    --m_Count;
    return true;
  }

  size_t Size() const { return m_Count; }

  void Clear() {
    m_Slots.assign(m_Slots.size(), Slot{});
    m_Count = 0;
    m_Used = 0;
  }

  void Reserve(size_t iCount) {
    if (iCount * 2 > m_Slots.size()) Rehash(iCount);
  }

  // Calls iVisit(name, value) for each entry, in no particular order.
  template <class Visit>
  void ForEach(Visit&& iVisit) const {
    for (const Slot& slot : m_Slots)
      if (slot.tag > kErased) iVisit(std::string_view(slot.name, slot.length), slot.value);
  }

 private:
  // A slot's tag is the name's hash with the top bit set; 0 and 1 mark empty and erased slots.
  static constexpr uint64_t kEmpty = 0;
  static constexpr uint64_t kErased = 1;

  struct Slot {
    const char* name = nullptr;
    size_t length = 0;
    uint64_t tag = kEmpty;
    V value{};
  };

  static constexpr size_t kNone = ~size_t(0);

  static uint64_t Tag(std::string_view iName) {
    return uint64_t(std::hash<std::string_view>()(iName)) | (uint64_t(1) << 63);
  }

  size_t IndexOf(std::string_view iName) const { return IndexOf(iName, Tag(iName)); }

  size_t IndexOf(std::string_view iName, uint64_t tag) const {
    if (m_Slots.empty()) return kNone;
    for (size_t index = tag & Mask();; index = (index + 1) & Mask()) {
      const Slot& slot = m_Slots[index];
      if (slot.tag == kEmpty) return kNone;
      if (slot.tag == tag && Same(slot, iName)) return index;
    }
  }

  static bool Same(const Slot& iSlot, std::string_view iName) {
    return std::string_view(iSlot.name, iSlot.length) == iName;
  }

  size_t Mask() const { return m_Slots.size() - 1; }

  // Room for iCount entries at most half full, erased slots dropped.
  void Rehash(size_t iCount) {
    size_t size = 16;
    while (size < iCount * 2) size *= 2;
    std::vector<Slot> old(size);
    old.swap(m_Slots);
    m_Count = 0;
    m_Used = 0;
    for (Slot& slot : old)
      if (slot.tag > kErased) {
        size_t index = slot.tag & Mask();
        while (m_Slots[index].tag != kEmpty) index = (index + 1) & Mask();
        m_Slots[index] = std::move(slot);
        ++m_Count;
        ++m_Used;
      }
  }

  std::vector<Slot> m_Slots;
  size_t m_Count = 0;  // entries
  size_t m_Used = 0;   // slots not empty: entries and erased ones
};

}  // namespace Quarn
