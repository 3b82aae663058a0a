// Screens that open one another through factories (the camera opens the settings and the
// collage result, every screen the share screen, ...) are joined here, once, at launch. A
// factory left unset means the screen is not part of the build: its opener logs and stays.
#pragma once

void ZRWireScreens();
