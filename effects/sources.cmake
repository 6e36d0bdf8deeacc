# Drawing effects: background fills, outlines, image operations.
torvane_add_sources(UI
    effects/Dib.cpp
    effects/Fills.cpp
    effects/Images.cpp)
torvane_use_platform(UI gdi)
