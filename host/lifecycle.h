// What shut-down and loading a save file have in common.
#pragma once

// Deletes every global variable (each element becomes null), every section,
// the effects and the fade layer, empties the layer set, stops the text
// worker and deletes the texture pages, in that order.
void DestroyGame();
