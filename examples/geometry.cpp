// A host that makes a small native class library scriptable: namespace Geometry with a class
// Point (constructor, destructor, methods, a static method, properties), a derived class, an
// enumeration, a flag set and namespace functions, declared from their C++ types (ES/Declare.h).
// A script then uses them, and the host reads the result back; or the host writes what scripts
// see as TypeScript declarations.
#include <ES/ES.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef ES_DEFAULT_INSTALL_PATH
// Native callbacks at the top supply what DeclareGeometry registers, and main drives the rest: it
// creates a universe and a world, declares the types, evaluates each script in turn and then tears
// everything down. Declaration has to succeed before any script runs, since the scripts name the
// declared types. The constructors and destructors share one live-object counter, which main reads
// only after teardown to detect leaked points. Any failure along the way turns the exit status to
// 1, but teardown still runs.
#define ES_DEFAULT_INSTALL_PATH "."
#endif

namespace {

// Raised by the Point constructor and lowered by its destructor, derived objects included. An
// implicit copy would skip the increment but still decrement, so points travel by pointer or
// reference here.
int g_livePoints = 0;

enum class Color { Red = 1, Green = 2 };
enum Style : unsigned int { kBold = 1, kDashed = 4 };

class Point {
 public:
  Point(double x, double y) : x_(x), y_(y) { ++g_livePoints; }
  // Virtual, so deleting a ColoredPoint through a Point pointer runs the full destructor chain.
  virtual ~Point() { --g_livePoints; }

  double Distance(const Point& other) const { return std::hypot(x_ - other.x_, y_ - other.y_); }
  void Scale(double factor) {
    x_ *= factor;
    y_ *= factor;
  }
  double GetX() const { return x_; }
  void SetX(double x) { x_ = x; }
  double GetY() const { return y_; }
  static Point* Origin() { return new Point(0, 0); }

 private:
  double x_;
  double y_;
};

// A point with a colour, derived in C++ and in scripts alike.
class ColoredPoint : public Point {
 public:
  ColoredPoint(double x, double y, Color color) : Point(x, y), color_(color) {}
  Color GetColor() const { return color_; }

 private:
  Color color_;
};

double Hypot(double a, double b) { return std::hypot(a, b); }
// The lower bound is tested first, so it wins for a value below low even if low exceeds high.
// Clamp(42, 0, 10) gives 10.
int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// Declares namespace Geometry in the world and publishes it to scripts. Each declaration's text
// ("double Distance(const Geometry::Point& iOther)") comes from the C++ type of what it names.
bool DeclareGeometry(ES::World* world) {
  ES::Binder* binder = world->GetBinder();
  ES::NamespaceDeclaration geometry = ES::DeclareNamespace(binder, "Geometry");
  bool declared =
      ES::DeclareEnum<Color>(binder, geometry, "Color").Value("Red", Color::Red).Value("Green", Color::Green).Seal();
  declared = ES::DeclareFlag<Style>(binder, geometry, "Style").Value("Bold", kBold).Value("Dashed", kDashed).Seal() &&
             declared;
  declared = ES::Declare<Point>(binder, geometry, "Point")
                 .Constructor<double, double>("iX", "iY")
                 .Method("Distance", &Point::Distance, "iOther")
                 .Method("Scale", &Point::Scale, ES::Arg("iFactor") = 2.0)
                 .Method("Origin", &Point::Origin, ES::DeleteResult)
                 .Property("X", &Point::GetX, &Point::SetX)
                 .Property("Y", &Point::GetY)
                 .Seal() &&
             declared;
  declared = ES::Declare<ColoredPoint, Point>(binder, geometry, "ColoredPoint")
                 .Constructor<double, double, Color>("iX", "iY", "iColor")
                 .Property("Color", &ColoredPoint::GetColor)
                 .Seal() &&
             declared;
  return geometry.Function("Hypot", &Hypot, "iA", "iB").Function("Clamp", &Clamp, "iValue", "iLow", "iHigh").Commit() &&
         declared;
}

// Writes the TypeScript declarations of the world to path; false when the file cannot be written.
bool WriteTypeScript(ES::World* world, const char* path) {
  const std::string declarations = ES::GetTypeScriptDeclarations(world);
  std::FILE* file = std::fopen(path, "w");
  if (!file) return false;
  const bool written = std::fwrite(declarations.data(), 1, declarations.size(), file) == declarations.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

// Without arguments: declares Geometry, runs the scripts and prints their results.
// --typescript FILE: declares Geometry and writes its TypeScript declarations to FILE instead.
int main(int argc, char** argv) {
  const char* typescript = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "--typescript") == 0) {
    typescript = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--typescript FILE]\n", argv[0]);
    return 2;
  }

  // define.js, the bootstrap of every world, is found under the installation folders.
  setenv("MOXInstallPath", ES_DEFAULT_INSTALL_PATH, 0);

  ES::Universe::Factory factory;
  ES::Universe* universe = factory.New();
  ES::World* world = universe->CreateWorld("geometry", nullptr);
  int status = 0;
  if (!DeclareGeometry(world)) {
    std::fprintf(stderr, "declaring Geometry failed\n");
    status = 1;
  } else if (typescript) {
    if (!WriteTypeScript(world, typescript)) {
      std::fprintf(stderr, "cannot write %s\n", typescript);
      status = 1;
    }
  } else {
    const char* const kScripts[] = {
        "new Geometry.Point(3, 4).Distance(new Geometry.Point(0, 0))",
        "var p = new Geometry.ColoredPoint(1, 1, Geometry.Color.Green); p.Scale(3); p.X + ' ' + p.Color",
        "Geometry.Point.Origin().Distance(new Geometry.Point(6, 8))",
        "Geometry.Hypot(5, 12) + Geometry.Clamp(42, 0, 10) + Geometry.Style.Dashed",
        "try { new Geometry.Point('a', 2); } catch (e) { e.name + ': ' + e.message }",
    };
    for (const char* source : kScripts) {
      ES::Exception exception;
      ES::Value result = world->Evaluate(source, &exception);
      if (result.IsValued()) {
        std::printf("%s\n", result.ToString().ConvertToChar());
      } else {
        std::fprintf(stderr, "%s\n", exception.Get().ConvertToChar());
        status = 1;
      }
    }
  }
  universe->DisposeWorld("geometry");
  factory.Delete(universe);
  if (g_livePoints != 0) {
    std::fprintf(stderr, "%d points outlived their world\n", g_livePoints);
    status = 1;
  }
  return status;
}
