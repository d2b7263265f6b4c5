/* The least an SDL program does to show a frame: a window, SDL's default renderer, one
 * 640 x 480 streaming texture uploaded and presented. scripts/bench.sh times it with
 * frame_clock.so beside zebun, as the floor of the game's start-up. */
#include <SDL.h>
#include <string.h>

int main(void) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window =
        SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : NULL;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                        SDL_TEXTUREACCESS_STREAMING, 640, 480)
                                    : NULL;
    if (texture == NULL) return 1;
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture, NULL, &pixels, &pitch) != 0) return 1;
    memset(pixels, 0, (size_t)pitch * 480);
    SDL_UnlockTexture(texture);
    SDL_RenderCopy(renderer, texture, NULL, NULL);
    SDL_RenderPresent(renderer);
    SDL_Quit();
    return 0;
}
