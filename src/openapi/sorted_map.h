#pragma once
// The object type of the definition trees: members in one sorted array,
// found by binary search. A 12 MiB definition holds about a million members;
// as tree nodes each was an allocation of its own, and building and freeing
// them was most of an import. Iteration order is the byte order of the names,
// as with std::map, so JSON text and comparisons are unchanged.
//
// The interface is the part of a map the JSON library uses. Inserting shifts
// the members after the new one: build objects in name order (the quick
// reader does) and keep no pointer into an object while adding to it.

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace vantory::openapi::detail {

// The standard map's names, which the JSON library calls.
// NOLINTBEGIN(readability-identifier-naming)
template <class Key, class T, class IgnoredCompare = std::less<>, class IgnoredAllocator = void>
class SortedMap : public std::vector<std::pair<Key, T>> {
  using Base = std::vector<std::pair<Key, T>>;

 public:
  using key_type = Key;
  using mapped_type = T;
  using key_compare = std::less<>;
  using typename Base::const_iterator;
  using typename Base::iterator;
  using typename Base::size_type;
  using typename Base::value_type;

  SortedMap() = default;
  template <class Allocator>
  explicit SortedMap(const Allocator& /*unused*/) {}
  template <class It>
  SortedMap(It first, It last) {
    insert(first, last);
  }
  template <class It, class Allocator>
  SortedMap(It first, It last, const Allocator& /*unused*/) {
    insert(first, last);
  }
  SortedMap(std::initializer_list<value_type> init) { insert(init.begin(), init.end()); }
  template <class Allocator>
  SortedMap(std::initializer_list<value_type> init, const Allocator& /*unused*/) {
    insert(init.begin(), init.end());
  }

  template <class K>
  iterator find(const K& key) {
    auto it = lowerBound(key);
    return it != this->end() && !key_compare{}(key, it->first) ? it : this->end();
  }
  template <class K>
  const_iterator find(const K& key) const {
    auto it = lowerBound(key);
    return it != this->end() && !key_compare{}(key, it->first) ? it : this->end();
  }
  template <class K>
  size_type count(const K& key) const {
    return find(key) != this->end() ? 1 : 0;
  }

  // Adds `key` unless present; the value is made from `args` only when added.
  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    // Members arriving in order go at the end without a search.
    if (this->empty() || key_compare{}(this->back().first, key)) {
      Base::emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                         std::forward_as_tuple(std::forward<Args>(args)...));
      return {std::prev(this->end()), true};
    }
    auto it = lowerBound(key);
    if (it != this->end() && !key_compare{}(key, it->first)) return {it, false};
    it = Base::emplace(it, std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                       std::forward_as_tuple(std::forward<Args>(args)...));
    return {it, true};
  }

  // The position is found again: members added in order take the quick path anyway.
  template <class K, class... Args>
  iterator emplace_hint(const_iterator /*unused*/, K&& key, Args&&... args) {
    return emplace(std::forward<K>(key), std::forward<Args>(args)...).first;
  }

  template <class K, class V>
  std::pair<iterator, bool> insert_or_assign(K&& key, V&& value) {
    auto [it, added] = emplace(std::forward<K>(key), std::forward<V>(value));
    if (!added) it->second = std::forward<V>(value);
    return {it, added};
  }

  std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, value.second); }
  std::pair<iterator, bool> insert(value_type&& value) {
    return emplace(std::move(value.first), std::move(value.second));
  }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) emplace(first->first, first->second);
  }

  template <class K>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key)).first->second;
  }
  template <class K>
  T& at(const K& key) {
    auto it = find(key);
    if (it == this->end()) throw std::out_of_range("key not found");
    return it->second;
  }
  template <class K>
  const T& at(const K& key) const {
    auto it = find(key);
    if (it == this->end()) throw std::out_of_range("key not found");
    return it->second;
  }

  using Base::erase;
  template <class K>
    requires(!std::is_convertible_v<K, const_iterator>)
  size_type erase(const K& key) {
    auto it = find(key);
    if (it == this->end()) return 0;
    Base::erase(it);
    return 1;
  }

 private:
  template <class K>
  iterator lowerBound(const K& key) {
    return std::lower_bound(this->begin(), this->end(), key,
                            [](const value_type& member, const K& k) { return key_compare{}(member.first, k); });
  }
  template <class K>
  const_iterator lowerBound(const K& key) const {
    return std::lower_bound(this->begin(), this->end(), key,
                            [](const value_type& member, const K& k) { return key_compare{}(member.first, k); });
  }
};
// NOLINTEND(readability-identifier-naming)

}  // namespace vantory::openapi::detail
