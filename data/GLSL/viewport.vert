#version 150
// Places the picture quad: scaled for the aspect fit, then rotated.
in vec4 position;
in vec2 tex;
uniform vec4 scale;
uniform mat4 rotation;
out vec2 tex_coord;

void main()
{
    gl_Position = rotation * (position * scale);
    tex_coord = tex;
}
