// colour_space.cpp -- Little CMS transforms, made once and shared
//
// Little CMS transforms are safe to call from several threads; the profiles
// behind them live as long as the process.
#include "colour_space.h"

#include <lcms2.h>

#include <cmath>

namespace {

// Converts colours between linear RGB, sRGB and CIELAB through Little CMS. The free conversion
// functions share one Transforms object, built on the first call to Shared. An InputSpace owns a
// further transform once SetProfile succeeds; until then its LabOf uses the shared sRGB one.
// Colours travel as doubles, one pixel per call, while the two tone curve functions narrow their
// value to float.
struct Transforms {
    cmsHTRANSFORM linearToLab = nullptr;
    cmsHTRANSFORM labToLinear = nullptr;
    cmsHTRANSFORM srgbToLab = nullptr;
    cmsToneCurve *srgbCurve = nullptr;       // code value to linear light
    cmsToneCurve *srgbInverse = nullptr;

    Transforms()
    {
        // sRGB's white and primaries with a straight tone curve.
        const cmsCIExyY white = {0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
        // Gamma 1.0 leaves values unchanged, so the profile takes linear light. One curve serves
        // all three channels and is therefore freed once.
        cmsToneCurve *straight = cmsBuildGamma(nullptr, 1.0);
        cmsToneCurve *curves[3] = {straight, straight, straight};
        cmsHPROFILE linear = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;
        linearToLab = cmsCreateTransform(linear, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, flags);
        labToLinear = cmsCreateTransform(lab, TYPE_Lab_DBL, linear, TYPE_RGB_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, flags);
        srgbToLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, flags);
        // IEC 61966-2-1 as Little CMS's parametric curve of type 4.
        const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        // From 0.04045 up the curve is ((x + 0.055) / 1.055) ^ 2.4, below it x / 12.92; 0.5 gives
        // about 0.214.
        srgbCurve = cmsBuildParametricToneCurve(nullptr, 4, params);
        srgbInverse = cmsReverseToneCurve(srgbCurve);
        cmsFreeToneCurve(straight);
        // A transform no longer needs its profiles once it has been created.
        cmsCloseProfile(linear);
        cmsCloseProfile(lab);
        cmsCloseProfile(srgb);
    }
};

const Transforms &Shared()
{
    // A local static is built once even when several threads make the first call together.
    static const Transforms transforms;
    return transforms;
}

} // namespace

Lab LabOfLinear(const double rgb[3])
{
    double out[3];
    // The count is in pixels, so 1 reads three doubles and writes three.
    cmsDoTransform(Shared().linearToLab, rgb, out, 1);
    return {out[0], out[1], out[2]};
}

void LinearOfLab(const Lab &lab, double rgb[3])
{
    const double in[3] = {lab.L, lab.a, lab.b};
    cmsDoTransform(Shared().labToLinear, in, rgb, 1);
}

Lab LabOfSrgb(uint8_t r, uint8_t g, uint8_t b)
{
    const double in[3] = {r / 255.0, g / 255.0, b / 255.0};
    double out[3];
    cmsDoTransform(Shared().srgbToLab, in, out, 1);
    return {out[0], out[1], out[2]};
}

double LinearOfSrgbValue(double encoded)
{
    return cmsEvalToneCurveFloat(Shared().srgbCurve, cmsFloat32Number(encoded));
}

double SrgbValueOfLinear(double linear)
{
    return cmsEvalToneCurveFloat(Shared().srgbInverse, cmsFloat32Number(linear));
}

double DeltaE2000(const Lab &x, const Lab &y)
{
    const cmsCIELab p = {x.L, x.a, x.b}, q = {y.L, y.a, y.b};
    // The three 1.0 are the weights of lightness, chroma and hue.
    return cmsCIE2000DeltaE(&p, &q, 1.0, 1.0, 1.0);
}

double HueOf(const Lab &lab)
{
    // atan2 gives -180 to 180 degrees, so a = 0, b = -50 comes out as -90 and is returned as 270.
    // A neutral colour with both at 0 gives 0.
    double h = std::atan2(lab.b, lab.a) * 180.0 / M_PI;
    return h < 0 ? h + 360.0 : h;
}

double ChromaOf(const Lab &lab)
{
    return std::hypot(lab.a, lab.b);
}

InputSpace::InputSpace() = default;

InputSpace::~InputSpace()
{
    if (transform_ != nullptr)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

bool InputSpace::SetProfile(const uint8_t *profile, size_t size, std::string *error)
{
    cmsHPROFILE in = cmsOpenProfileFromMem(profile, cmsUInt32Number(size));
    if (in == nullptr) {
        *error = "the embedded colour profile cannot be read";
        return false;
    }
    // The transform below reads three RGB doubles per pixel, so a gray or CMYK profile has to be
    // turned away first.
    if (cmsGetColorSpace(in) != cmsSigRgbData) {
        cmsCloseProfile(in);
        *error = "the embedded colour profile is not for RGB pixels";
        return false;
    }
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                         INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    cmsCloseProfile(in);
    cmsCloseProfile(lab);
    if (t == nullptr) {
        *error = "the embedded colour profile gives no transform to CIELAB";
        return false;
    }
    // The old transform goes only after the new one exists, so a failed call leaves the colour
    // space as it was.
    if (transform_ != nullptr)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    transform_ = t;
    return true;
}

Lab InputSpace::LabOf(const double rgb[3]) const
{
    // No transform of its own means sRGB input. Both branches take channels from 0 to 1, not 0 to
    // 255.
    if (transform_ == nullptr) {
        double out[3];
        cmsDoTransform(Shared().srgbToLab, rgb, out, 1);
        return {out[0], out[1], out[2]};
    }
    double out[3];
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), rgb, out, 1);
    return {out[0], out[1], out[2]};
}
