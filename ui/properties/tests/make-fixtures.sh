#!/usr/bin/env bash
# make-fixtures.sh OUTDIR: pictures whose metadata the properties rows show.
#   photo.jpg, photo.tif  Exif (GPS included), IPTC (repeated Keywords) and XMP
#                         of fourteen namespaces, written by exiftool
#   maker-*.jpg           a hand-built maker-note block per camera maker
#                         (make-maker-notes.py), Make set to match
#   damaged-*             one damaged metadata block per kind of damage
#                         (make-damaged.py)
# Beside each picture P: P.exiv2, every datum as exiv2 lists it (key TAB type
# TAB value, in the library's order, unknown tags included), and P.exiftool, exiftool's
# numeric values (-n) as "-Group:Tag=value" lines (not for the damaged ones).
# tools: convert exiftool exiv2 python3
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
cd "$out"

convert -size 64x48 gradient:navy-orange -quality 90 base.jpg
convert -size 64x48 gradient:navy-orange base.tif
tags=(
  -IFD0:Make=Tolvane -IFD0:Model=QM-1 "-IFD0:ImageDescription=Harbour at dusk" -IFD0:Orientation=6
  -IFD0:XResolution=102.857142857142857 -IFD0:YResolution=300 -IFD0:ResolutionUnit=2
  "-IFD0:Software=Quillmarten fixtures" "-IFD0:ModifyDate=2008:05:10 14:30:15" "-IFD0:Artist=A. Fotograf"
  "-IFD0:Copyright=(c) 2008 Tolvane" -IFD0:Rating=3 -IFD0:RatingPercent=50
  -ExifIFD:ExposureTime=0.004 -ExifIFD:FNumber=2.8 -ExifIFD:ExposureProgram=3 -ExifIFD:ISO=100
  "-ExifIFD:DateTimeOriginal=2008:05:10 00:00:00" "-ExifIFD:CreateDate=2008:05:10 23:59:59"
  -ExifIFD:ApertureValue=2.8 -ExifIFD:MeteringMode=5 -ExifIFD:LightSource=24 -ExifIFD:Flash=25
  -ExifIFD:FocalLength=18.5 -ExifIFD:ColorSpace=65535 -ExifIFD:FileSource=3 -ExifIFD:ExposureMode=2
  -ExifIFD:WhiteBalance=1 -ExifIFD:FocalLengthIn35mmFormat=50 "-ExifIFD:UserComment=A comment"
  -ExifIFD:ExposureCompensation=-0.33 -ExifIFD:SubSecTime=42 -ExifIFD:BrightnessValue=5.5
  -ExifIFD:ImageUniqueID=0123456789abcdef
  "-GPS:GPSVersionID=2 3 0 0" -GPS:GPSLatitudeRef=N -GPS:GPSLatitude=59.9125 -GPS:GPSLongitudeRef=E
  -GPS:GPSLongitude=10.75 -GPS:GPSAltitudeRef=0 -GPS:GPSAltitude=12.5 -GPS:GPSTimeStamp=12:34:56
  -GPS:GPSDateStamp=2008:05:10 -GPS:GPSSatellites=7 -GPS:GPSMapDatum=WGS-84
  -IPTC:Keywords=harbour -IPTC:Keywords=dusk -IPTC:Keywords=boats -IPTC:City=Tolvane -IPTC:ObjectName=Harbour
  "-IPTC:Caption-Abstract=Boats in the harbour" "-IPTC:By-line=A. Fotograf" -IPTC:DateCreated=20080510
  -IPTC:TimeCreated=143015+0100 -IPTC:ContentLocationCode=NOR -IPTC:Country-PrimaryLocationCode=NOR
  -IPTC:EnvelopeNumber=12345678 -IPTC:ReleaseDate=20080511 -IPTC:Headline=Evening -IPTC:Province-State=Oslo
  -XMP-xmp:Rating=3 "-XMP-xmp:CreatorTool=Quillmarten fixtures" -XMP-dc:Title=Harbour "-XMP-dc:Creator=A. Fotograf"
  -XMP-dc:Subject=harbour -XMP-dc:Subject=dusk -XMP-dc:Format=image/jpeg
  -XMP-xmpRights:Marked=True "-XMP-xmpRights:UsageTerms=No use" -XMP-xmpMM:DocumentID=doc-1
  -XMP-xmpMM:VersionID=7 -XMP-xmpBJ:JobRefName=Job -XMP-xmpTPg:NPages=3 -XMP-xmpDM:Album=Harbours
  -XMP-xmpDM:AltTapeName=Tape2 -XMP-xmpDM:Tempo=120 -XMP-pdf:Producer=Press "-XMP-pdf:Keywords=a, b"
  -XMP-photoshop:City=Tolvane -XMP-photoshop:Headline=Evening -XMP-crs:Exposure=0.5
  -XMP-crs:ChromaticAberrationB=3 "-XMP-crs:WhiteBalance=As Shot" -XMP-tiff:Orientation=6 -XMP-tiff:Make=Tolvane
  -XMP-exif:ExposureProgram=2 -XMP-exif:GPSSatellites=7 -XMP-exif:FlashpixVersion=0100 -XMP-exif:MeteringMode=5
  -XMP-aux:Lens=50mm -XMP-aux:SerialNumber=1234 -XMP-iptcCore:Scene=011100 -XMP-iptcCore:CountryCode=NOR
  -XMP-iptcCore:CreatorCity=Oslo -XMP-iptcExt:PersonInImage=Ola
)
cp base.jpg photo.jpg
cp base.tif photo.tif
exiftool -q -m -n -overwrite_original "${tags[@]}" photo.jpg photo.tif

python3 "$here/make-maker-notes.py" base.jpg .
python3 "$here/make-damaged.py" base.jpg .

# The 10 MB packet is not listed: its rows are checked in the test itself.
for picture in photo.jpg photo.tif maker-*.jpg damaged-*.jpg; do
  case $picture in *.exiv2|*.exiftool) continue ;; esac
  # exiv2 pads the key to 45 columns (a longer key is followed by one
  # blank) and the type to 11.
  { exiv2 -u -PEIXkyv "$picture" 2>/dev/null || true; } | python3 -c '
import sys
for line in sys.stdin.read().split("\n"):
    if not line: continue
    key = line.split(" ", 1)[0]
    at = max(45, len(key) + 1)
    kind = line[at:].split(" ", 1)[0]
    print(key + "\t" + kind + "\t" + line[at + 11:])' > "$picture.exiv2"
  case $picture in damaged-*) continue ;; esac
  exiftool -a -n -G1 -s -args "$picture" > "$picture.exiftool"
done
[ -s photo.jpg.exiv2 ] && [ -s photo.tif.exiv2 ] && [ -s maker-pentax.jpg.exiv2 ]
