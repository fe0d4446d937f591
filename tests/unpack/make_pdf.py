# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a one-page PDF that draws one JPEG picture, the way a picture PDF does, or with
one thing changed that makes it more than a picture.

    make_pdf.py OUTPUT VARIANT JPEG WIDTH HEIGHT
"""
import sys

output, variant, jpeg_path, width, height = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
jpeg = open(jpeg_path, "rb").read()
pw, ph = width * 3 // 4, height * 3 // 4   # the picture at 96 dpi, as img2pdf places it
draw = b"q %d 0 0 %d 0 0 cm /Im0 Do Q" % (pw, ph)
media_w, media_h = pw, ph
page_extra = b""
image_extra = b""
smask = None
if variant == "text":
    draw += b" BT /F1 24 Tf 10 10 Td (Hi) Tj ET"
elif variant == "invisible-text":
    draw += b" BT 3 Tr /F1 24 Tf 10 10 Td (Hi) Tj ET"
elif variant == "line":
    draw += b" 0 0 m 100 100 l S"
elif variant == "page-rotated":
    page_extra = b"/Rotate 90"
elif variant == "page-rotated-180":
    page_extra = b"/Rotate 180"
elif variant == "page-rotated-270":
    page_extra = b"/Rotate 270"
elif variant == "picture-turned":
    # Drawn a quarter turn clockwise onto a landscape page, scaled alike both ways.
    media_w, media_h = ph, pw
    draw = b"q 0 %d %d 0 0 %d cm /Im0 Do Q" % (-pw, ph, pw)
elif variant == "picture-rotated":
    draw = b"q 0 %d %d 0 %d 0 cm /Im0 Do Q" % (ph, -pw, pw)
elif variant == "picture-skewed":
    draw = b"q %d 0 20 %d 0 0 cm /Im0 Do Q" % (pw, ph)
elif variant == "picture-smaller":
    draw = b"q %d 0 0 %d 0 0 cm /Im0 Do Q" % (pw - 10, ph)
elif variant == "picture-mirrored":
    draw = b"q %d 0 0 %d 0 %d cm /Im0 Do Q" % (pw, -ph, ph)
elif variant == "inverted-decode":
    image_extra = b"/Decode [1 0 1 0 1 0]"
elif variant == "soft-mask":
    smask = b"\xff" * (width * height)
    image_extra = b"/SMask 7 0 R"
elif variant == "colour-key-mask":
    image_extra = b"/Mask [0 10 0 10 0 10]"
elif variant != "plain":
    sys.exit("unknown variant " + variant)

objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im0 4 0 R >> "
    b"/Font << /F1 6 0 R >> >> /Contents 5 0 R %s >>" % (media_w, media_h, page_extra),
    b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 "
    b"/Filter /DCTDecode %s /Length %d >>\nstream\n" % (width, height, image_extra, len(jpeg)) + jpeg + b"\nendstream",
    b"<< /Length %d >>\nstream\n" % len(draw) + draw + b"\nendstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
]
if smask is not None:
    objects.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                   b"/BitsPerComponent 8 /Length %d >>\nstream\n" % (width, height, len(smask)) + smask + b"\nendstream")

data = b"%PDF-1.4\n"
offsets = []
for number, body in enumerate(objects, start=1):
    offsets.append(len(data))
    data += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(data)
data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
data += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(output, "wb").write(data)
