# HTML renderer: styles, markup, layout and drawing of tooltip texts.
torvane_add_sources(UI
    html/Colors.cpp
    html/Layout.cpp
    html/Markup.cpp
    html/Renderer.cpp
    html/Styles.cpp
    html/Text.cpp)
torvane_use_platform(UI gdi)
