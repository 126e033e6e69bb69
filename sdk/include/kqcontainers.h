/*
 * kqcontainers.h - result containers of the C++ interface.
 *
 * Every C++ query returns a heap object owned by the caller: a DataArray<T>
 * of fixed records of kqdef.h, or a DataSet of rows of named text columns.
 * Check status() first (0, or the SDK error code of the query, explained by
 * errer_msg()), read, then call release() exactly once; the object and every
 * pointer obtained from it are invalid afterwards. Never delete a container.
 *
 * No locks: a container belongs to the thread that made the query.
 * C++ only.
 */
#ifndef KQCONTAINERS_H
#define KQCONTAINERS_H

#ifdef __cplusplus

#include "kqdef.h"

/* A typed array of records. Elements 0 .. count() - 1 are valid. A Tick in
 * the array owns its order-queue blocks until release(). */
template <typename T>
class DataArray {
public:
    /* 0 on success, else the SDK error code of the query. */
    virtual int status() = 0;
    /* The error text, empty when none; valid until release(). */
    virtual const char* errer_msg() = 0;
    /* The first element, NULL when the array is empty. */
    virtual T* data() = 0;
    virtual int count() = 0;
    /* Element i; no bounds check. */
    virtual T* at(int i) = 0;
    /* Frees the array and everything it owns, then the object itself. */
    virtual void release() = 0;

protected:
    /* Not virtual, and not public: only release() destroys a container. */
    ~DataArray() {}
};

/* Rows of text columns addressed by name. A filled set starts on its first
 * row; next() advances until is_end(). */
class DataSet {
public:
    virtual int status() = 0;
    virtual const char* errer_msg() = 0;
    /* true when there is no current row (empty set, or past the last). */
    virtual bool is_end() = 0;
    virtual void next() = 0;
    /* Column values of the current row converted by strtol / strtoll /
     * strtod (a text that is no number gives 0). get_integer gives INT_MAX
     * or INT_MIN for a value beyond the int range (get_long_integer reads
     * it whole). Without a current row: 0, 0, 0.0 and "". A column the row
     * lacks reads as an empty value. */
    virtual int get_integer(const char* key) = 0;
    virtual long long get_long_integer(const char* key) = 0;
    virtual double get_real(const char* key) = 0;
    /* Valid until release(). */
    virtual const char* get_string(const char* key) = 0;
    /* Frees the rows and the object itself. */
    virtual void release() = 0;
    /* Every row as "name: value, " pairs (columns by name) ending "\r\n";
     * valid until the next debug_string() or release(). */
    virtual const char* debug_string() = 0;

protected:
    ~DataSet() {}
};

#endif /* __cplusplus */

#endif /* KQCONTAINERS_H */
