// Capturing the screen: the host window's inside copied, scaled, into an
// image. The screenshot file and movies are exports (host/qir.h).
#pragma once

class CImage;

// Gives the image (or text image) a surface and rectangle of width x height
// and fills it with the window's inside, scaled by linear filtering; the
// image becomes an image from pixels and shows them at once. Raises
// CExecException only from the image's Create.
void GrabScreen(CImage* image, int width, int height);
