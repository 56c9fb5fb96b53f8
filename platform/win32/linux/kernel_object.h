// The common head of every HANDLE the layer hands out.
#pragma once

struct KernelObject {
    enum class Kind { Event, Thread };
    explicit KernelObject(Kind k) : kind(k) {}
    Kind kind;
};
