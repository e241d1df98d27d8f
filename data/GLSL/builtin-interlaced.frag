#version 150
// Both fields of an interlaced picture, mixed evenly.
uniform sampler2D this_frame;
uniform sampler2D last_frame;
in vec2 tex_coord;
out vec4 frag_colour;

void main()
{
    frag_colour = mix(texture(last_frame, tex_coord), texture(this_frame, tex_coord), 0.5);
}
