// Lifecycle steps that more than one caller runs.
#pragma once

// Deletes every global variable (each element becomes null), every section,
// the effects and the fade layer, empties the layer set, stops the text
// worker and deletes the texture pages, in that order.
void DestroyGame();
// What qirRestore does after the host has reset its device; raises
// CExecException.
void RestoreAfterReset();
