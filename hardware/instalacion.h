#pragma once
// The device layer handed to the core: the factories TIm_Hardware::Crea builds device
// images with. Each program calls this once before opening anything; a factory
// already installed (a test's stand-in) is kept.
void InstalaDispositivos();
