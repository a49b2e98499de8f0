// TextBeforeUnmappedPage: a copy of a text that ends exactly where a page without access
// begins, so that a search reading one byte beyond the text faults instead of passing. It
// owns both pages and unmaps them when it goes; one thread.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

class TextBeforeUnmappedPage {
public:
    // The text must fit in one page.
    explicit TextBeforeUnmappedPage(std::string_view text)
        : _pageSize(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        if (text.size() > _pageSize)
            throw std::length_error("a text longer than a page");
        void* pages =
            mmap(nullptr, 2 * _pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        _pages = static_cast<char*>(pages);
        if (mprotect(_pages + _pageSize, _pageSize, PROT_NONE) != 0) {
            munmap(_pages, 2 * _pageSize);
            throw std::runtime_error("mprotect failed");
        }
        _text = _pages + _pageSize - text.size();
        memcpy(_text, text.data(), text.size());
    }
    TextBeforeUnmappedPage(const TextBeforeUnmappedPage&) = delete;
    TextBeforeUnmappedPage& operator=(const TextBeforeUnmappedPage&) = delete;
    ~TextBeforeUnmappedPage() { munmap(_pages, 2 * _pageSize); }

    const char* data() const { return _text; }

private:
    size_t _pageSize;
    char* _pages;
    char* _text;
};
