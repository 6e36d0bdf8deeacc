torvane_add_sources(BOTH codecs/Md5.cpp codecs/MD5Encrypt.cpp codecs/XOREncrypt.cpp)
