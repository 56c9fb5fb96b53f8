// How a run-time error ends at the library's edge.
#pragma once

#include "platform/boundary.h"
#include "platform/win32.h"
#include "script/data.h"

// Runs f. A run-time error it raises is shown in the run-time error box and a
// quit message asks the host to end; the result is then false.
template <typename F>
bool EndOnRunTimeError(F&& f) {
    try {
        f();
    } catch (CExecException& e) {
        e.Show();
        PostQuitMessage(0);
        return false;
    }
    return true;
}

// The body of an export that can raise a run-time error. Where no exception
// may leave the library it ends as a frame with a run-time error does;
// elsewhere the error passes to the host, which catches it.
template <bool Contain = !kExceptionsCrossLibrary, typename F>
void AtExportBoundary(F&& f) {
    if constexpr (Contain)
        EndOnRunTimeError(f);
    else
        f();
}
