// A host that makes a small native class library scriptable: namespace Geometry with a class
// Point (constructor, destructor, methods, a static method, a property), a derived class, an
// enumeration, a flag set and namespace functions. A script then uses them, and the host reads
// the result back.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <ES/ES.h>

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
  ColoredPoint(double x, double y, int color) : Point(x, y), color_(color) {}
  int GetColor() const { return color_; }

 private:
  int color_;
};

Point* NewPoint(double x, double y) { return new Point(x, y); }
void DeletePoint(unsigned char* point) { delete reinterpret_cast<Point*>(point); }
Point* NewColoredPoint(double x, double y, int color) { return new ColoredPoint(x, y, color); }
void DeleteColoredPoint(unsigned char* point) { delete reinterpret_cast<ColoredPoint*>(point); }
void DeleteOrigin(void* point) { delete static_cast<Point*>(point); }

double Hypot(double a, double b) { return std::hypot(a, b); }
// The lower bound is tested first, so it wins for a value below low even if low exceeds high.
// Clamp(42, 0, 10) gives 10.
int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// Declares namespace Geometry in the world and publishes it to scripts.
bool DeclareGeometry(ES::World* world) {
  ES::Binder* binder = world->GetBinder();
  ES::Namespace geometry = binder->RegisterNamespace("Geometry");
  ES::Class point = binder->RegisterClass(geometry, "Point", ES::Class());
  // Passing point as parent is what lets scripts use Scale and X on a ColoredPoint, which declares
  // only Color itself; point must therefore be registered first.
  ES::Class colored = binder->RegisterClass(geometry, "ColoredPoint", point);
  ES::Enum color = binder->RegisterEnum(geometry, "Color");
  ES::Flag style = binder->RegisterFlag(geometry, "Style");
  // The namespace handle needs no test of its own: registering in an unvalued owner answers an
  // unvalued handle, which is caught here.
  if (!point.IsValued() || !colored.IsValued() || !color.IsValued() || !style.IsValued()) return false;

  point.SetSize(sizeof(Point));
  point.SetConstructor(NewPoint, "double iX", "double iY");
  point.SetDestructor(DeletePoint);
  point.AddMethod("double", "Distance", &Point::Distance, "const Geometry::Point& iOther", ES::Class::kNormal);
  point.AddMethod("void", "Scale", &Point::Scale, "double iFactor", ES::Class::kNormal);
  ES::Signature origin = point.AddMethod("Geometry::Point*", "Origin", &Point::Origin, ES::Class::kStatic);
  // Origin allocates a new Point on every call, so the returned pointer needs its own deleter to
  // bring the live count back down.
  origin.SetReturnValueDestructor(DeleteOrigin);
  point.AddProperty("X", "double", &Point::GetX, &Point::SetX, ES::Class::kNormal, ES::Class::kNormal);
  // The empty function pointer stands in the setter's place, as Point has no SetY; Scale still
  // changes the value.
  point.AddProperty("Y", "double", &Point::GetY, Quarn::qnFunctionPtr(), ES::Class::kNormal, ES::Class::kNormal);

  colored.SetSize(sizeof(ColoredPoint));
  colored.SetConstructor(NewColoredPoint, "double iX", "double iY", "int iColor");
  colored.SetDestructor(DeleteColoredPoint);
  colored.AddProperty("Color", "int", &ColoredPoint::GetColor, Quarn::qnFunctionPtr(), ES::Class::kNormal,
                      ES::Class::kNormal);

  color.AddMember("Red", 1);
  color.AddMember("Green", 2);
  style.AddMember("Bold", 1);
  // Each style is a separate bit, so Bold and Dashed combine to 5 without overlapping.
  style.AddMember("Dashed", 4);

  geometry.AddFunction("double", "Hypot", Hypot, "double iA", "double iB");
  geometry.AddFunction("int", "Clamp", Clamp, "int iValue", "int iLow", "int iHigh");

  // Evaluation stops at the first failure, so the namespace is committed only once all four types
  // are sealed.
  return point.Seal() && colored.Seal() && color.Seal() && style.Seal() && geometry.Commit();
}

}  // namespace

int main() {
  // define.js, the bootstrap of every world, is found under the installation folders.
  setenv("MOXInstallPath", ES_DEFAULT_INSTALL_PATH, 0);

  ES::Universe::Factory factory;
  ES::Universe* universe = factory.New();
  ES::World* world = universe->CreateWorld("geometry", nullptr);
  int status = 0;
  if (!DeclareGeometry(world)) {
    std::fprintf(stderr, "declaring Geometry failed\n");
    status = 1;
  } else {
    // The first four give 5, "3 2", 10 and 27 (13 + 10 + 4). The last passes a string where a
    // double is declared and catches the error itself, so its text arrives as an ordinary result.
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
        // A failed script marks the run as failed, but the remaining ones still run.
        status = 1;
      }
    }
  }
  universe->DisposeWorld("geometry");
  factory.Delete(universe);
  // Checked only after the world and universe are gone, because script objects may hold points
  // until then.
  if (g_livePoints != 0) {
    std::fprintf(stderr, "%d points outlived their world\n", g_livePoints);
    status = 1;
  }
  return status;
}
