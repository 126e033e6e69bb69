/*
 * kqdef.h - C records exchanged by the C and C++ interfaces of libkq3-c.
 *
 * Every record is a fixed-size struct of char arrays and plain numbers.
 * The layout is an ABI shared with C, C++ and Python users: members are
 * never reordered and their sizes never change.
 */
#ifndef KQDEF_H
#define KQDEF_H

#include <stdint.h>

#endif /* KQDEF_H */
