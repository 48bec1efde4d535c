"""Pictures made for flows without any image library."""


def png_rows(width, height, row_of, level=6):
    """A PNG whose row y holds the RGB bytes row_of(y), made without any image library."""
    import struct, zlib
    raw = b"".join(b"\x00" + row_of(y) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, level)) + chunk(b"IEND", b""))


def png_bytes(width, height, rgb=(200, 80, 40)):
    """An opaque PNG of one colour."""
    row = bytes(rgb) * width
    return png_rows(width, height, lambda y: row)
