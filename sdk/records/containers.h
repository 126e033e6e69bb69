// The library's implementations of DataArray<T> and DataSet.
//
// Producer protocol: construct with the query's code; when it is not 0, put
// the error text in and hand the container out empty; otherwise fill it
// (allocate() for an array, rows for a set) and hand it out. The user only
// reads and releases.
#pragma once

#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "core/c_boundary.h"
#include "core/errors.h"
#include "kqcontainers.h"
#include "records/record_pool.h"

namespace kq {

template <typename T>
class CDataArrayImp final : public DataArray<T> {
public:
    using ReleaseHook = void (*)(void* elements, int count);

    explicit CDataArrayImp(int status = 0) : status_(status) {}
    CDataArrayImp(const CDataArrayImp&) = delete;
    CDataArrayImp& operator=(const CDataArrayImp&) = delete;

    int status() override { return status_; }
    const char* errer_msg() override { return errer_msg_.c_str(); }
    T* data() override { return data_; }
    int count() override { return count_; }
    T* at(int i) override { return data_ + i; }

    void release() override {
        if (hook_) hook_(data_, count_);
        delete this;
    }

    // A fresh zero-filled array of n elements (n <= 0: none), from the
    // record pool (release() gives it back). Throws std::bad_alloc with the
    // container unchanged; producers called from the C API catch it at
    // their boundary.
    void allocate(int n) {
        T* fresh = nullptr;
        if (n > 0) {
            fresh = static_cast<T*>(record_pool_take_zeroed(sizeof(T) * static_cast<size_t>(n)));
            if (!fresh) throw std::bad_alloc();
        }
        record_pool_give(data_);
        data_ = fresh;
        count_ = n > 0 ? n : 0;
    }

    T* data_ = nullptr;
    int count_ = 0;
    int status_ = 0;
    std::string errer_msg_;
    ReleaseHook hook_ = nullptr;

private:
    // Elements are plain C records, made by zero-filling pool memory.
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "DataArray elements are C records");
    ~CDataArrayImp() { record_pool_give(data_); }
};

class CDataSetImp final : public DataSet {
public:
    using Row = std::map<std::string, std::string>;

    CDataSetImp() = default;
    CDataSetImp(const CDataSetImp&) = delete;
    CDataSetImp& operator=(const CDataSetImp&) = delete;

    int status() override { return status_; }
    const char* errer_msg() override { return errer_msg_.c_str(); }
    bool is_end() override;
    void next() override;
    int get_integer(const char* key) override;
    long long get_long_integer(const char* key) override;
    double get_real(const char* key) override;
    const char* get_string(const char* key) override;
    void release() override;
    const char* debug_string() override;

    // Producer side.
    std::vector<Row>* data() { return &rows_; }
    void set_status(int status) { status_ = status; }
    void set_pos(int pos) { pos_ = pos; }
    // A NULL text keeps the previous one.
    void set_errormsg(const char* text) {
        if (text) errer_msg_ = text;
    }

private:
    ~CDataSetImp() = default;
    // The value of `key` in the current row, inserted empty when missing;
    // nullptr when there is no current row.
    const std::string* current_value(const char* key);

    int status_ = 0;
    std::vector<Row> rows_;
    int pos_ = -1;
    std::string empty_value_;
    std::string debug_text_;
    std::string errer_msg_;
};

// A container of a call that failed with `code`, `text` its explanation.
template <typename T>
void set_failure(CDataArrayImp<T>& c, int code, const char* text) {
    c.status_ = code;
    c.errer_msg_ = text;
}
inline void set_failure(CDataSetImp& c, int code, const char* text) {
    c.set_status(code);
    c.set_errormsg(text);
}

// A call that answers in a container ends here in a forked child, before
// it takes any of the session's locks (core/fork_guard.h): `c` carries 1030
// and its reason, and the answer is true.
template <class Container>
bool refused_in_forked_child_into(Container& c, const char* label) {
    const int code = refuse_in_forked_child(label);
    if (code != 0) set_failure(c, code, ext_errormsg());
    return code != 0;
}

}  // namespace kq
