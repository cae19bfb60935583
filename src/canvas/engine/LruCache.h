#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace quelm::detail {

inline void hashCombine(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

// A map that forgets its least recently used entries once their summed cost passes the capacity
// (the newest entry always stays). Not thread-safe: the owner locks.
template <class Key, class Value, class Hash = std::hash<Key>>
class LruCache {
public:
    explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

    // The value for `key`, now the most recently used; nullptr when absent.
    const Value* find(const Key& key) {
        const auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        entries_.splice(entries_.begin(), entries_, it->second);
        return &it->second->value;
    }

    void insert(const Key& key, Value value, std::size_t cost = 1) {
        if (const auto it = index_.find(key); it != index_.end()) {
            total_ -= it->second->cost;
            entries_.erase(it->second);
            index_.erase(it);
        }
        entries_.push_front({key, std::move(value), cost});
        index_.emplace(key, entries_.begin());
        total_ += cost;
        while (total_ > capacity_ && entries_.size() > 1) {
            total_ -= entries_.back().cost;
            index_.erase(entries_.back().key);
            entries_.pop_back();
        }
    }

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Key key;
        Value value;
        std::size_t cost;
    };
    std::size_t capacity_;
    std::size_t total_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
};

}  // namespace quelm::detail
