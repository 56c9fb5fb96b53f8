/* The start-up benchmark's peer: a trivial SDL2 program that opens a window
   and ends; with an argument it ends at once, which measures its loading. */
#include <SDL.h>

int main(int argc, char** argv) {
    (void)argv;
    if (argc > 1) return 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("peer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600, 0);
    if (!window) return 1;
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
